/*
 * Gives a test a module whose process-wide state no earlier call has touched. Loading copies the
 * shared object to a temporary file, opens the copy, deletes its name and looks up one entry
 * point; decoding then goes through that pointer with a RecordingHost as both streams. A failing
 * step aborts the process, so callers need not check the result.
 */
#include "fresh_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_helpers.h"

namespace morvu_test {

namespace {

[[noreturn]] void give_up(const std::string &what) {
  fprintf(stderr, "fresh module: %s\n", what.c_str());
  abort();
}

// Copies `path` to a new temporary file and returns the copy's name.
std::string copy_module(const char *path) {
  std::string name = temp_directory_base() + "/morvu-fresh-XXXXXX.so";
  // mkstemps replaces the six X's inside the string itself; 3 is the length of the ".so" suffix
  // that it must leave alone.
  const int out = mkstemps(&name[0], 3);
  const int in = open(path, O_RDONLY);
  if (out < 0 || in < 0) give_up(std::string("cannot copy ") + path);
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0) give_up(std::string("cannot read ") + path);
    if (got == 0) break;
    // A short write also counts as failure, since a truncated module must not be loaded.
    if (write(out, chunk, static_cast<size_t>(got)) != got) give_up("cannot write " + name);
  }
  close(in);
  close(out);
  return name;
}

}  // namespace

FreshModule FreshModule::load(const char *path) {
  const std::string copy = copy_module(path);
  void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  unlink(copy.c_str());  // the mapping outlives the name
  if (handle == nullptr) give_up(dlerror());
  FreshModule module;
  module.decode_virtual =
      reinterpret_cast<decode_instructions_virtual_t>(dlsym(handle, "decode_instructions_virtual"));
  if (module.decode_virtual == nullptr) give_up(std::string(path) + " lacks its entry point");
  // Never closed: the opcode tables that the module built stay with it.
  return module;
}

uint64_t FreshModule::decode_words(RecordingHost &host, uint64_t start,
                                   const std::vector<uint32_t> &words, const char *options) const {
  const uint64_t length = words.size() * sizeof(uint32_t);
  void *stop = decode_virtual(start, start + length, words.data(), length, RecordingHost::on_event,
                              &host, RecordingHost::on_printf, &host, options, 0);
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stop));
}

}  // namespace morvu_test
