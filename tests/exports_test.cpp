// The module's dynamic symbol table: the four entry names and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "recording_host.h"

namespace {

// Checks the built module from two sides: nm reads the symbol table of the file on disk, and dlsym
// asks the loaded copy that Plugin::load gives. The set built here from nm's output is compared
// whole, so an extra export fails as surely as a lost one. If nm can't be started the set is
// empty, which also fails the comparison.
std::set<std::string> defined_dynamic_symbols(const char *path) {
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only '") + path + "'";
  FILE *nm = popen(command.c_str(), "r");
  if (nm == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) {
    char address[64], type[8], name[400];
    // The widths are one less than the buffers, leaving room for the terminator; a line without
    // three fields is skipped.
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  pclose(nm);
  return names;
}

TEST(Exports, ExactlyTheFourEntryNames) {
  const std::set<std::string> expected = {"decode_instructions_virtual", "decode_instructions",
                                          "decode_func_virtual_address", "decode_func_address"};
  EXPECT_EQ(defined_dynamic_symbols(MORVU_PLUGIN_PATH), expected);
}

TEST(Exports, WordsHoldTheEntryPoints) {
  const morvu_test::Plugin &plugin = morvu_test::Plugin::load();
  auto *virtual_word = static_cast<decode_instructions_virtual_t *>(
      dlsym(plugin.handle, "decode_func_virtual_address"));
  auto *in_place_word =
      static_cast<decode_instructions_t *>(dlsym(plugin.handle, "decode_func_address"));
  ASSERT_NE(virtual_word, nullptr);
  ASSERT_NE(in_place_word, nullptr);
  // dlsym gives the address of the word, so one dereference yields the function pointer to
  // compare.
  EXPECT_EQ(*virtual_word, plugin.decode_virtual);
  EXPECT_EQ(*in_place_word, plugin.decode_in_place);
}

TEST(Exports, NoInternalNameResolves) {
  const morvu_test::Plugin &plugin = morvu_test::Plugin::load();
  for (const char *name : {"bfd_scan_arch", "print_insn_sparc", "disassembler", "xmalloc",
                           "native_mach_warned", "_ZN5morvu6decodeEPNS_8app_dataEPKc"})
    EXPECT_EQ(dlsym(plugin.handle, name), nullptr) << name;
}

}  // namespace
