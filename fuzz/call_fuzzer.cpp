// Fuzz target for one whole call of decode_instructions_virtual.
//
// Input layout:
//   byte 0       flags (see below)
//   bytes 1-8    range start, little-endian
//   byte 9       signed adjustment: range end = start + code length + adjustment
//                (mod 2^64), so the range may be longer or shorter than the
//                buffer, empty, or reversed
//   then         the option string, up to a NUL (no NUL: the rest is options)
//   the rest     the code; the buffer is exactly this long
//
// Checked on every input, besides what ASan and UBSan see: the events come in
// the order the plug-in promises, every "insn" is closed by its closing event
// or followed by "/insns", each closing text is "/insn" with only the allowed
// attributes in their order, and the stop address is the start plus four
// bytes per closed instruction, modulo 2^64.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "morvu.h"

namespace {

enum : uint8_t {
  flag_newline = 1 << 0,
  flag_event_callback = 1 << 1,  // else the silent default or, with flag_event_stream, the XML printer
  flag_event_stream = 1 << 2,
  flag_no_options = 1 << 3,      // pass a null option string
  flag_take_addresses = 1 << 4,  // the host prints every "addr/" itself
};

constexpr size_t header_size = 10;

[[noreturn]] void broken(const char *what, const char *detail = "") {
  fprintf(stderr, "call_fuzzer: invariant broken: %s %s\n", what, detail);
  abort();
}

void require(bool holds, const char *what, const char *detail = "") {
  if (!holds) broken(what, detail);
}

const char *skip_prefix(const char *text, const char *prefix) {
  const size_t length = strlen(prefix);
  return strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// "='<digits>'" with an optional minus sign: the rest after it, or null.
const char *skip_quoted_int(const char *text) {
  if (*text == '-') ++text;
  if (*text < '0' || *text > '9') return nullptr;
  while (*text >= '0' && *text <= '9') ++text;
  return *text == '\'' ? text + 1 : nullptr;
}

// "/insn", then optionally " type='<word>'", " dsize='<int>'", " delay='<int>'"
// in that order, and nothing else.
bool is_closing_text(const char *text) {
  const char *rest = skip_prefix(text, "/insn");
  if (rest == nullptr) return false;
  if (const char *type = skip_prefix(rest, " type='")) {
    static const char *const words[] = {"branch", "condbranch", "jsr", "condjsr",
                                        "dref", "dref2", "unknown"};
    const char *after = nullptr;
    for (const char *word : words) {
      const char *end = skip_prefix(type, word);
      if (end != nullptr && *end == '\'') after = end + 1;
    }
    if (after == nullptr) return false;
    rest = after;
  }
  if (const char *size = skip_prefix(rest, " dsize='")) {
    if ((rest = skip_quoted_int(size)) == nullptr) return false;
  }
  if (const char *delay = skip_prefix(rest, " delay='")) {
    if ((rest = skip_quoted_int(delay)) == nullptr) return false;
  }
  return *rest == '\0';
}

struct EventChecker {
  enum Phase { want_block, want_mach, between, inside, ended } phase = want_block;
  uint64_t start = 0;
  uint64_t next = 0;  // the address the next "insn" must carry
  uint64_t closings = 0;
  uint64_t block_close = 0;
  bool take_addresses = false;
};

uint64_t as_address(void *argument) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(argument)); }

void *check_event(void *stream, const char *event, void *argument) {
  auto *checker = static_cast<EventChecker *>(stream);
  const uint64_t address = as_address(argument);
  switch (checker->phase) {
    case EventChecker::want_block:
      require(strcmp(event, "insns") == 0, "first event", event);
      require(address == checker->start, "insns carries the start");
      checker->phase = EventChecker::want_mach;
      return nullptr;
    case EventChecker::want_mach:
      require(strcmp(event, "mach name='%s'") == 0, "second event", event);
      require(strlen(static_cast<const char *>(argument)) > 0, "machine name");
      checker->phase = EventChecker::between;
      return nullptr;
    case EventChecker::between:
      if (strcmp(event, "insn") == 0) {
        require(address == checker->next, "insn address follows the last closing event");
        checker->phase = EventChecker::inside;
        return nullptr;
      }
      require(strcmp(event, "/insns") == 0, "event between instructions", event);
      require(checker->closings == 0, "/insns between instructions only after a failed set-up");
      checker->block_close = address;
      checker->phase = EventChecker::ended;
      return nullptr;
    case EventChecker::inside:
      if (strcmp(event, "addr/") == 0) return checker->take_addresses ? checker : nullptr;
      if (strcmp(event, "/insns") == 0) {
        require(address == checker->next, "/insns carries the failed instruction's address");
        checker->block_close = address;
        checker->phase = EventChecker::ended;
        return nullptr;
      }
      require(is_closing_text(event), "closing text", event);
      require(address == checker->next + 4, "closing event carries the next address");
      ++checker->closings;
      checker->next = address;
      checker->phase = EventChecker::between;
      return nullptr;
    case EventChecker::ended:
      broken("event after /insns", event);
  }
  return nullptr;
}

// Formats everything, as a host would, and throws it away.
int format_and_drop(void *, const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return length;
}

FILE *null_stream() {
  static FILE *const stream = fopen("/dev/null", "w");
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < header_size) return -1;
  const uint8_t flags = data[0];
  uint64_t start = 0;
  for (int i = 0; i < 8; ++i) start |= static_cast<uint64_t>(data[1 + i]) << (8 * i);
  const int64_t adjustment = static_cast<int8_t>(data[9]);

  const uint8_t *rest = data + header_size;
  const size_t rest_size = size - header_size;
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(rest, 0, rest_size));
  const size_t options_length = nul != nullptr ? static_cast<size_t>(nul - rest) : rest_size;
  const size_t code_offset = nul != nullptr ? options_length + 1 : rest_size;
  const size_t code_length = rest_size - code_offset;

  // Buffers of exactly their size, so that ASan sees any read past either.
  std::unique_ptr<char[]> options(new char[options_length + 1]);
  memcpy(options.get(), rest, options_length);
  options[options_length] = '\0';
  std::unique_ptr<uint8_t[]> code(new uint8_t[code_length]);
  if (code_length != 0) memcpy(code.get(), rest + code_offset, code_length);

  const uint64_t end = start + code_length + static_cast<uint64_t>(adjustment);
  EventChecker checker;
  checker.start = start;
  checker.next = start;
  checker.take_addresses = (flags & flag_take_addresses) != 0;

  event_callback_t event_callback = nullptr;
  void *event_stream = nullptr;
  if (flags & flag_event_callback) {
    event_callback = check_event;
    event_stream = &checker;
  } else if (flags & flag_event_stream) {
    event_stream = null_stream();
  }
  void *const stop_pointer = decode_instructions_virtual(
      start, end, code.get(), code_length, event_callback, event_stream, format_and_drop, nullptr,
      (flags & flag_no_options) ? nullptr : options.get(), (flags & flag_newline) ? 1 : 0);
  const uint64_t stop = as_address(stop_pointer);

  require((stop - start) % 4 == 0, "stop lies a whole number of words from the start");
  if (event_callback == nullptr) return 0;
  require(checker.phase == EventChecker::between || checker.phase == EventChecker::ended,
          "every insn is closed or followed by /insns");
  require(stop == start + 4 * checker.closings, "stop = start + 4 x closing events (mod 2^64)");
  if (checker.phase == EventChecker::ended) {
    require(checker.block_close == stop, "/insns carries the stop address");
  } else {
    // Decoding also ends where the address wraps past the top of the address space.
    const bool wrapped = stop < start;
    require(!(stop < end) || wrapped, "a call that did not fail reached the end of the range");
  }
  return 0;
}
