// A module loaded with process-wide state of its own: dlopen of a path that is
// already loaded returns the loaded copy, so each load goes through a private
// copy of the file under a new name.
#pragma once

#include <cstdint>
#include <vector>

#include "recording_host.h"

namespace morvu_test {

struct FreshModule {
  decode_instructions_virtual_t decode_virtual = nullptr;

  // Aborts the test run when the copy cannot be made or loaded.
  static FreshModule load(const char *path);

  // decode_instructions_virtual over host-order words placed at `start`, with
  // both callbacks pointing at `host`.
  uint64_t decode_words(RecordingHost &host, uint64_t start, const std::vector<uint32_t> &words,
                        const char *options = nullptr) const;
};

}  // namespace morvu_test
