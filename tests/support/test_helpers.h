// Helpers for tests that compare a recorded call with its expected address
// texts and option help, for naming the cases of parameterised tests, and for
// placing temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvu_test {

// An address as the plug-in writes it: 16 lower-case, zero-padded hex digits.
inline std::string address_digits(uint64_t address) {
  char digits[17];
  snprintf(digits, sizeof digits, "%016" PRIx64, address);
  return digits;
}

// Where temporary files go: $TMPDIR, else /tmp.
inline std::string temp_directory_base() {
  const char *directory = getenv("TMPDIR");
  return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// The option help as the plug-in prints it, one printf call a line.
inline const char *const help_lines[] = {
    "morvu output options:\n",
    "  mach=<arch>   select disassembly mode\n",
    "  help          print this message\n",
};
inline const std::string help_text = std::string(help_lines[0]) + help_lines[1] + help_lines[2];

// Names each case of a parameterised test after its table row's `name`.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case> &row) const {
    return row.param.name;
  }
};

}  // namespace morvu_test
