// A host for the tests: loads the plug-in as a real host would and records
// every event and every printf call in the order they arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvu.h"

namespace morvu_test {

// The module, opened once per test process with dlopen.
struct Plugin {
  void *handle = nullptr;
  decode_instructions_virtual_t decode_virtual = nullptr;
  decode_instructions_t decode_in_place = nullptr;

  // The module built beside the tests (MORVU_PLUGIN_PATH), loaded on first
  // use; aborts the test run with dlerror() when it cannot be loaded.
  static const Plugin &load();
};

struct Record {
  enum Channel { event, printf_call } channel;
  std::string text;      // event text, or the printf call's formatted output
  std::string format;    // printf call's format (empty for events)
  uint64_t argument = 0; // event argument
};

// Callbacks whose stream is a RecordingHost.
class RecordingHost {
 public:
  static void *on_event(void *stream, const char *event, void *argument);
  static int on_printf(void *stream, const char *format, ...);

  // Non-null results for "addr/" tell the plug-in the host printed it.
  bool take_addresses = false;
  std::vector<Record> records;

  // Everything printed, concatenated.
  std::string printed() const;
  // The events, one string each: "text argument-in-hex", except the
  // machine-name event, whose argument is a C string: "mach name='NAME'".
  std::vector<std::string> event_lines() const;
  // Both channels in arrival order: events as "{text}", printf text as is.
  std::string interleaved() const;

  // Calls decode_instructions_virtual with both callbacks pointing here.
  uint64_t decode(uint64_t start, uint64_t end, const void *buffer, uint64_t length,
                  const char *options = nullptr, int newline = 0);
  // The same over host-order instruction words placed at `start`.
  uint64_t decode_words(uint64_t start, const std::vector<uint32_t> &words,
                        const char *options = nullptr, int newline = 0);
};

}  // namespace morvu_test
