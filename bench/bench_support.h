// What the benchmarks, the instruction-count driver and the heap test share:
// the real-code corpus, the host sinks, a call of the plug-in and the floor
// (libopcodes' SPARC printer called in a plain loop, no plug-in around it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef PACKAGE
#define PACKAGE "morvu-bench" /* bfd.h refuses to compile without it */
#endif
#include <bfd.h>
#include <dis-asm.h>

namespace morvu_bench {

// The .text of Debian's sparc64 libc as host-order words, with its address.
struct Corpus {
  std::vector<uint32_t> words;
  uint64_t start_va = 0;

  uint64_t va_of(size_t word_index) const { return start_va + 4 * static_cast<uint64_t>(word_index); }
};

// Reads the raw big-endian file named by $MORVU_LIBC_TEXT (else the build
// tree's copy) and converts it to host order once; its address comes from
// the file's ".vma" companion when there is one. Aborts with a message on
// a missing or empty file.
const Corpus &load_corpus();

// A host's sinks. Formatting: every printf call is formatted with vsnprintf
// into a fixed buffer and events are counted. Discarding: both return at once.
// Neither allocates.
struct Sink {
  char text[512];
  uint64_t printf_calls = 0;
  uint64_t characters = 0;
  uint64_t events = 0;
};

int format_printf(void *sink, const char *format, ...);
int format_styled_printf(void *sink, enum disassembler_style, const char *format, ...);
void *count_event(void *sink, const char *event, void *argument);
int discard_printf(void *sink, const char *format, ...);
int discard_styled_printf(void *sink, enum disassembler_style, const char *format, ...);
void *discard_event(void *sink, const char *event, void *argument);

enum class SinkKind { formatting, discarding };

// One call of decode_instructions_virtual through the dlopen'ed module over
// `count` words from `first`; returns the stop address.
uint64_t plugin_decode(const Corpus &corpus, size_t first, size_t count, SinkKind kind, Sink *sink,
                       const char *options = nullptr);

// libopcodes' print function in a loop of our own: what any wrapper costs at
// least. set_up() is the per-block work a bare host would do.
class Floor {
 public:
  void set_up(const Corpus &corpus, size_t first, size_t count, SinkKind kind, Sink *sink,
              unsigned long mach = bfd_mach_sparc_v9b);
  // Decodes the whole block set up last; returns the stop address.
  uint64_t run();

 private:
  disassemble_info info_{};
  disassembler_ftype print_insn_ = nullptr;
  uint64_t start_va_ = 0;
  uint64_t end_va_ = 0;
};

}  // namespace morvu_bench
