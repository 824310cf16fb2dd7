// Decodes a fixed 64 KiB slice of the corpus with callgrind collecting only
// around the decoding: run under
//   valgrind --tool=callgrind --collect-atstart=no
// and divide the collected instructions by the count of words printed here.
// With BLOCK the slice goes in calls of BLOCK words, and the floor redoes
// its set-up for each block, as a bare host calling per block would.
//
// usage: morvu-callgrind-driver plugin|floor format|discard [BLOCK]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"

using namespace morvu_bench;

namespace {

constexpr size_t slice_words = 65536 / 4;

uint64_t decode_slice(const Corpus &corpus, bool plugin, SinkKind kind, size_t block, Sink *sink) {
  uint64_t stop = corpus.va_of(0);
  Floor floor;
  if (!plugin && block == slice_words) floor.set_up(corpus, 0, slice_words, kind, sink);
  CALLGRIND_TOGGLE_COLLECT;
  for (size_t first = 0; first < slice_words; first += block) {
    if (plugin) {
      stop = plugin_decode(corpus, first, block, kind, sink);
    } else {
      if (block != slice_words) floor.set_up(corpus, first, block, kind, sink);
      stop = floor.run();
    }
  }
  CALLGRIND_TOGGLE_COLLECT;
  return stop;
}

}  // namespace

int main(int argc, char **argv) {
  const bool known = (argc == 3 || argc == 4) &&
                     (strcmp(argv[1], "plugin") == 0 || strcmp(argv[1], "floor") == 0) &&
                     (strcmp(argv[2], "format") == 0 || strcmp(argv[2], "discard") == 0);
  const size_t block = argc == 4 ? strtoul(argv[3], nullptr, 10) : slice_words;
  if (!known || block == 0 || slice_words % block != 0) {
    fprintf(stderr, "usage: %s plugin|floor format|discard [BLOCK dividing %zu]\n", argv[0], slice_words);
    return 2;
  }
  const bool plugin = strcmp(argv[1], "plugin") == 0;
  const SinkKind kind = strcmp(argv[2], "format") == 0 ? SinkKind::formatting : SinkKind::discarding;
  const Corpus &corpus = load_corpus();
  if (corpus.words.size() < slice_words) {
    fprintf(stderr, "%s: the corpus is shorter than 64 KiB\n", argv[0]);
    return 2;
  }

  // The first call builds libopcodes' tables and binds every lazy symbol.
  Sink sink;
  if (plugin) {
    plugin_decode(corpus, 0, 16, kind, &sink);
  } else {
    Floor floor;
    floor.set_up(corpus, 0, 16, kind, &sink);
    floor.run();
  }
  const uint64_t stop = decode_slice(corpus, plugin, kind, block, &sink);
  if (stop != corpus.va_of(slice_words)) {
    fprintf(stderr, "%s: decoding stopped at 0x%llx\n", argv[0], static_cast<unsigned long long>(stop));
    return 1;
  }
  printf("%zu\n", slice_words);
  return 0;
}
