/*
 * Loads the module under test and turns its two callback channels into one ordered list of
 * records. The decode calls pass the host as the stream of both callbacks, which cast it back and
 * append to the list; the text functions then derive their views from it. Records add up over
 * successive calls on the same host, so a test that wants one call's output uses a new host.
 */
#include "recording_host.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace morvu_test {

const Plugin &Plugin::load() {
  // The lambda runs once, on the first call; later calls return the same Plugin, so its module
  // state is shared by the tests in a process.
  static Plugin plugin = [] {
    const char *const path = MORVU_PLUGIN_PATH;
    Plugin loaded;
    loaded.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
      fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
      abort();
    }
    loaded.decode_virtual = reinterpret_cast<decode_instructions_virtual_t>(
        dlsym(loaded.handle, "decode_instructions_virtual"));
    loaded.decode_in_place =
        reinterpret_cast<decode_instructions_t>(dlsym(loaded.handle, "decode_instructions"));
    if (loaded.decode_virtual == nullptr || loaded.decode_in_place == nullptr) {
      fprintf(stderr, "%s lacks its entry points\n", path);
      abort();
    }
    return loaded;
  }();
  return plugin;
}

void *RecordingHost::on_event(void *stream, const char *event, void *argument) {
  auto *host = static_cast<RecordingHost *>(stream);
  host->records.push_back(
      {Record::event, event, "", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(argument))});
  const bool taken = host->take_addresses && std::string(event) == "addr/";
  return taken ? host : nullptr;
}

int RecordingHost::on_printf(void *stream, const char *format, ...) {
  auto *host = static_cast<RecordingHost *>(stream);
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // vsnprintf uses up the list it is given, so measuring the length needs a copy and the original
  // stays fresh for the formatting below.
  va_copy(measuring, arguments);
  const int length = vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own.
  if (length > 0) vsnprintf(&text[0], text.size() + 1, format, arguments);
  va_end(arguments);
  host->records.push_back({Record::printf_call, text, format, 0});
  return length;
}

std::string RecordingHost::printed() const {
  std::string all;
  for (const Record &record : records)
    if (record.channel == Record::printf_call) all += record.text;
  return all;
}

std::vector<std::string> RecordingHost::event_lines() const {
  std::vector<std::string> lines;
  for (const Record &record : records) {
    if (record.channel != Record::event) continue;
    if (record.text == "mach name='%s'") {
      // The event kept only the pointer, so the name is read now and must still be alive.
      const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(record.argument));
      lines.push_back("mach name='" + std::string(name != nullptr ? name : "(null)") + "'");
      continue;
    }
    // Large enough for a space, 16 hex digits and the terminator: 18 bytes.
    char argument[24];
    snprintf(argument, sizeof argument, " %" PRIx64, record.argument);
    lines.push_back(record.text + argument);
  }
  return lines;
}

std::string RecordingHost::interleaved() const {
  std::string all;
  for (const Record &record : records)
    all += record.channel == Record::event ? "{" + record.text + "}" : record.text;
  return all;
}

uint64_t RecordingHost::decode(uint64_t start, uint64_t end, const void *buffer, uint64_t length,
                               const char *options, int newline) {
  void *stop = Plugin::load().decode_virtual(start, end, buffer, length, on_event, this, on_printf,
                                             this, options, newline);
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(stop));
}

uint64_t RecordingHost::decode_words(uint64_t start, const std::vector<uint32_t> &words,
                                     const char *options, int newline) {
  const uint64_t length = words.size() * sizeof(uint32_t);
  return decode(start, start + length, words.data(), length, options, newline);
}

}  // namespace morvu_test
