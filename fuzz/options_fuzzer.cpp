// Fuzz target for the option parser alone (white-box): the input, up to its
// first NUL, is the option string. The parser's two buffers must match a
// plain reference model of the option rules, stay NUL-terminated within
// their sizes, and leave the 256th byte of passed_options and every other
// field of the record untouched.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "morvu_internal.h"

namespace {

[[noreturn]] void broken(const char *what) {
  fprintf(stderr, "options_fuzzer: invariant broken: %s\n", what);
  abort();
}

void require(bool holds, const char *what) {
  if (!holds) broken(what);
}

struct HelpRecorder {
  int calls = 0;
  int headings = 0;  // "morvu output options:\n", once per printed help
};

int record_printf(void *stream, const char *format, ...) {
  auto *recorder = static_cast<HelpRecorder *>(stream);
  ++recorder->calls;
  if (strcmp(format, "morvu output options:\n") == 0) ++recorder->headings;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return length;
}

// The option rules, written out plainly: items split at every comma; "help"
// prints the help; "mach=NAME" sets the name (its first 63 characters, over
// whatever an earlier, longer name left behind the new NUL); "morvu-" with
// more after it is dropped; everything else is joined by commas into at most
// 255 characters, a comma only after something and while there is room.
struct Model {
  char mach_name[64] = {};
  std::string passed;
  int helps = 0;

  explicit Model(const std::string &options) {
    size_t begin = 0;
    for (;;) {
      const size_t comma = options.find(',', begin);
      const std::string item =
          options.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
      if (item == "help") {
        ++helps;
      } else if (item.size() >= 5 && item.compare(0, 5, "mach=") == 0) {
        const std::string name = item.substr(5, 63);
        memcpy(mach_name, name.c_str(), name.size() + 1);
      } else if (item.size() > 6 && item.compare(0, 6, "morvu-") == 0) {
        // dropped
      } else {
        if (!passed.empty() && passed.size() < 255) passed += ',';
        passed += item.substr(0, 255 - passed.size());
      }
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  }
};

// Parses on a record whose bytes are all zero except the callbacks, or, with
// a sentinel, whose 256th passed_options byte holds it.
void parse(morvu::app_data *app, HelpRecorder *recorder, const char *options, char sentinel) {
  memset(app, 0, sizeof *app);
  app->printf_callback = record_printf;
  app->printf_stream = recorder;
  app->passed_options[sizeof app->passed_options - 1] = sentinel;
  morvu::parse_caller_options(app, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  const size_t length = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  // Exactly as long as the string, so that ASan sees any read past its NUL.
  std::unique_ptr<char[]> options(new char[length + 1]);
  memcpy(options.get(), data, length);
  options[length] = '\0';

  const Model model(std::string(options.get(), length));

  morvu::app_data app;
  HelpRecorder recorder;
  parse(&app, &recorder, options.get(), '\0');

  require(memchr(app.mach_name_buf, '\0', sizeof app.mach_name_buf) != nullptr,
          "mach_name_buf is NUL-terminated within its 64 bytes");
  require(memchr(app.passed_options, '\0', sizeof app.passed_options) != nullptr,
          "passed_options is NUL-terminated within its 256 bytes");
  require(memcmp(app.mach_name_buf, model.mach_name, sizeof model.mach_name) == 0,
          "mach_name_buf matches the model");
  char passed[256] = {};
  memcpy(passed, model.passed.data(), model.passed.size());
  require(model.passed.size() <= 255, "model keeps to 255 characters");
  require(memcmp(app.passed_options, passed, sizeof passed) == 0,
          "passed_options matches the model, zeros after it");
  require(recorder.headings == model.helps, "one help per help item");
  require(recorder.calls == 3 * model.helps, "help is three writes, nothing else is printed");

  morvu::app_data untouched;
  memset(&untouched, 0, sizeof untouched);
  untouched.printf_callback = record_printf;
  untouched.printf_stream = &recorder;
  require(memcmp(&app, &untouched, offsetof(morvu::app_data, mach_name_buf)) == 0,
          "fields before the buffers are untouched");

  // The same parse again, with a sentinel in the byte that is never written.
  HelpRecorder second;
  parse(&app, &second, options.get(), '\x5a');
  require(app.passed_options[sizeof app.passed_options - 1] == '\x5a',
          "the 256th byte of passed_options is never written");
  require(memcmp(app.passed_options, passed, sizeof passed - 1) == 0,
          "passed_options matches the model again");
  return 0;
}
