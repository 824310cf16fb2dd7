/*
 * Loads a file of SPARC code once and runs stretches of it through either the plug-in's decode
 * function or libopcodes' own printer. Both routes take the same word range and the same choice of
 * callbacks, so their costs can be compared. The formatting callbacks add to the caller's Sink,
 * while the discarding ones ignore it. A Floor must be set up before it is run, and it keeps
 * pointers to the corpus and the sink, so both must outlive it.
 */
#include "bench_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "recording_host.h"

namespace morvu_bench {

namespace {

std::vector<unsigned char> read_file(const char *path) {
  std::vector<unsigned char> bytes;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  fclose(file);
  return bytes;
}

uint64_t read_vma(const char *corpus_path) {
  char vma_path[4096];
  snprintf(vma_path, sizeof vma_path, "%s.vma", corpus_path);
  FILE *file = fopen(vma_path, "r");
  if (file == nullptr) return 0;
  unsigned long long vma = 0;
  // A companion file without a leading hex number counts as address 0, just like a missing one.
  if (fscanf(file, "%llx", &vma) != 1) vma = 0;
  fclose(file);
  return vma;
}

Corpus read_corpus() {
  const char *path = getenv("MORVU_LIBC_TEXT");
  if (path == nullptr || path[0] == '\0') path = MORVU_LIBC_TEXT_DEFAULT;
  const std::vector<unsigned char> bytes = read_file(path);
  if (bytes.size() < 4) {
    fprintf(stderr, "morvu-bench: cannot read SPARC code from %s "
                    "(set MORVU_LIBC_TEXT, or make it with scripts/extract-libc-text.sh)\n", path);
    exit(2);
  }
  Corpus corpus;
  corpus.start_va = read_vma(path);
  // The division drops a trailing partial word: 10 bytes give 2 words.
  corpus.words.resize(bytes.size() / 4);
  for (size_t i = 0; i < corpus.words.size(); ++i) {
    const unsigned char *b = &bytes[4 * i];
    // Shifting makes the result independent of the host's byte order: bytes 81 c3 e0 08 become
    // 0x81c3e008.
    corpus.words[i] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  return corpus;
}

int format_into(void *stream, const char *format, va_list arguments) {
  Sink *sink = static_cast<Sink *>(stream);
  const int length = vsnprintf(sink->text, sizeof sink->text, format, arguments);
  ++sink->printf_calls;
  // vsnprintf returns the untruncated length, so 600 characters add 600 here although text keeps
  // only 511 and a NUL.
  if (length > 0) sink->characters += static_cast<uint64_t>(length);
  return length;
}

}  // namespace

const Corpus &load_corpus() {
  static const Corpus corpus = read_corpus();
  return corpus;
}

int format_printf(void *sink, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = format_into(sink, format, arguments);
  va_end(arguments);
  return length;
}

int format_styled_printf(void *sink, enum disassembler_style, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = format_into(sink, format, arguments);
  va_end(arguments);
  return length;
}

void *count_event(void *sink, const char *, void *) {
  ++static_cast<Sink *>(sink)->events;
  return nullptr;
}

int discard_printf(void *, const char *, ...) { return 0; }
int discard_styled_printf(void *, enum disassembler_style, const char *, ...) { return 0; }
void *discard_event(void *, const char *, void *) { return nullptr; }

uint64_t plugin_decode(const Corpus &corpus, size_t first, size_t count, SinkKind kind, Sink *sink,
                       const char *options) {
  // The module is loaded on the first call only, so that call costs more than later ones.
  static const decode_instructions_virtual_t decode = morvu_test::Plugin::load().decode_virtual;
  const bool formatting = kind == SinkKind::formatting;
  const uint64_t start = corpus.va_of(first);
  const uint64_t length = 4 * static_cast<uint64_t>(count);
  // Nothing checks the range here: first + count must not exceed the number of corpus words.
  void *stop = decode(start, start + length, &corpus.words[first], length,
                      formatting ? count_event : discard_event, sink,
                      formatting ? format_printf : discard_printf, sink, options, 0);
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stop));
}

void Floor::set_up(const Corpus &corpus, size_t first, size_t count, SinkKind kind, Sink *sink,
                   unsigned long mach) {
  const bool formatting = kind == SinkKind::formatting;
  init_disassemble_info(&info_, sink, formatting ? format_printf : discard_printf,
                        formatting ? format_styled_printf : discard_styled_printf);
  info_.arch = bfd_arch_sparc;
  info_.mach = mach;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // The words were already converted to host order, so libopcodes must read them in the host's
  // order to recover the same values.
  info_.endian = BFD_ENDIAN_BIG;
#else
  info_.endian = BFD_ENDIAN_LITTLE;
#endif
  info_.display_endian = info_.endian;
  info_.octets_per_byte = 1;
  info_.buffer = reinterpret_cast<bfd_byte *>(const_cast<uint32_t *>(&corpus.words[first]));
  info_.buffer_vma = corpus.va_of(first);
  info_.buffer_length = 4 * count;
  // This picks its target-specific set-up from arch, so it has to follow the assignments above.
  disassemble_init_for_target(&info_);
  print_insn_ = disassembler(bfd_arch_sparc, info_.endian == BFD_ENDIAN_BIG, mach, nullptr);
  if (print_insn_ == nullptr) {
    fprintf(stderr, "morvu-bench: libopcodes has no SPARC printer\n");
    exit(2);
  }
  start_va_ = info_.buffer_vma;
  end_va_ = start_va_ + info_.buffer_length;
}

uint64_t Floor::run() {
  uint64_t address = start_va_;
  while (address < end_va_) {
    const int size = print_insn_(address, &info_);
    // A failing print function returns a negative size; the loop then ends and the address
    // returned is that of the failed instruction, short of end_va_.
    if (size <= 0) break;
    address += static_cast<uint64_t>(size);
  }
  return address;
}

}  // namespace morvu_bench
