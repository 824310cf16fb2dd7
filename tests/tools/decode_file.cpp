// decode-file [--start ADDR] FILE: decodes a raw big-endian SPARC code file
// through the module as a host would, formatting all text and discarding it.
// Exits 0 when decoding reached the end of the file. A minimal host for
// running the module under valgrind (scripts/memcheck.sh).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording_host.h"

namespace {

struct Totals {
  uint64_t closed_instructions = 0;
  uint64_t text_bytes = 0;
};

void *count_event(void *stream, const char *event, void *) {
  if (strncmp(event, "/insn", 5) == 0 && strcmp(event, "/insns") != 0)
    ++static_cast<Totals *>(stream)->closed_instructions;
  return nullptr;
}

int format_and_count(void *stream, const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length > 0) static_cast<Totals *>(stream)->text_bytes += static_cast<uint64_t>(length);
  return length;
}

}  // namespace

int main(int argc, char **argv) {
  uint64_t start = 0;
  int argument = 1;
  if (argc == 4 && strcmp(argv[1], "--start") == 0) {
    start = strtoull(argv[2], nullptr, 16);
    argument = 3;
  }
  if (argument != argc - 1) {
    fprintf(stderr, "usage: decode-file [--start ADDR] FILE\n");
    return 2;
  }
  FILE *file = fopen(argv[argument], "rb");
  if (file == nullptr) {
    perror(argv[argument]);
    return 2;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(file);

  // The module reads words in this machine's byte order.
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 |
               uint32_t{bytes[4 * i + 2]} << 8 | uint32_t{bytes[4 * i + 3]};
  const uint64_t length = words.size() * 4;

  Totals totals;
  void *stop = morvu_test::Plugin::load().decode_virtual(start, start + length, words.data(),
                                                         length, count_event, &totals,
                                                         format_and_count, &totals, nullptr, 1);
  const uint64_t stop_address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stop));
  printf("decode-file: %llu instructions, %llu bytes of text, stopped at 0x%llx of 0x%llx\n",
         static_cast<unsigned long long>(totals.closed_instructions),
         static_cast<unsigned long long>(totals.text_bytes),
         static_cast<unsigned long long>(stop_address),
         static_cast<unsigned long long>(start + length));
  return stop_address == start + length ? 0 : 1;
}
