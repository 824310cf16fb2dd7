// Helpers for tests that compare a recorded call with its expected events and
// address texts, and for naming the cases of parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording_host.h"

namespace morvu_test {

// An address as the plug-in writes it: 16 lower-case, zero-padded hex digits.
inline std::string address_digits(uint64_t address) {
  char digits[17];
  snprintf(digits, sizeof digits, "%016" PRIx64, address);
  return digits;
}

// The events of a call, one string each: "text argument-in-hex", except the
// machine-name event, whose argument is a C string: "mach name='NAME'".
inline std::vector<std::string> event_lines(const RecordingHost &host) {
  std::vector<std::string> lines;
  for (const Record &record : host.records) {
    if (record.channel != Record::event) continue;
    if (record.text == "mach name='%s'") {
      const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(record.argument));
      lines.push_back("mach name='" + std::string(name != nullptr ? name : "(null)") + "'");
      continue;
    }
    char argument[24];
    snprintf(argument, sizeof argument, " %" PRIx64, record.argument);
    lines.push_back(record.text + argument);
  }
  return lines;
}

// Names each case of a parameterised test after its table row's `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case> &row) const {
    return row.param.name;
  }
};

}  // namespace morvu_test
