// The module's dynamic symbol table: the four entry names and nothing else;
// and the plug-in's object, whose output to streams is fprintf's alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "recording_host.h"

namespace {

// The symbol names that `nm FLAGS PATH` lists (its last column).
std::set<std::string> nm_names(const char *flags, const char *path) {
  std::set<std::string> names;
  const std::string command = std::string("nm ") + flags + " '" + path + "'";
  FILE *nm = popen(command.c_str(), "r");
  if (nm == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) {
    char name[400];
    const char *last = strrchr(line, ' ');
    if (sscanf(last != nullptr ? last : line, "%399s", name) == 1) names.insert(name);
  }
  pclose(nm);
  return names;
}

std::set<std::string> defined_dynamic_symbols(const char *path) {
  return nm_names("-D --defined-only", path);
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

// The default event printer writes each piece with one fprintf call on the
// event stream; compilers otherwise turn constant formats into fwrite or fputc.
TEST(Exports, PluginObjectWritesStreamsThroughFprintfOnly) {
  const std::set<std::string> undefined = nm_names("-u", MORVU_CORE_OBJECT);
  EXPECT_EQ(undefined.count("fprintf"), 1u);
  for (const char *name : {"fwrite", "fputc", "fputs", "putc", "puts", "putchar", "_IO_putc"})
    EXPECT_EQ(undefined.count(name), 0u) << name;
}

}  // namespace
