// morvu-dis: a command-line host for the plug-in. It loads morvu-sparcv9.so,
// reads a file of SPARC code once and hands it over in a single call.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "morvu.h"

#ifndef MORVU_VERSION
#define MORVU_VERSION "unknown"
#endif

namespace {

constexpr int exit_complete = 0;
constexpr int exit_stopped_early = 1;
constexpr int exit_trouble = 2;

const char usage_text[] =
    "usage: morvu-dis [--plugin PATH] [--start ADDR] [--byte-order big|host]\n"
    "                 [--options STR] [--in-place] [--xml | --events] [--help]\n"
    "                 [--version] [--] FILE|-\n"
    "\n"
    "Disassembles a raw file of SPARC V9 code (\"-\" reads standard input) with\n"
    "the morvu plug-in and writes the text to standard output, one instruction\n"
    "per line.\n"
    "\n"
    "  --plugin PATH        module to load (default: morvu-sparcv9.so beside\n"
    "                       this program)\n"
    "  --start ADDR         virtual address of the first byte, hex (0x...) or\n"
    "                       decimal (default 0)\n"
    "  --byte-order ORDER   big: the file holds code as SPARC stores it (the\n"
    "                       default); host: it is already in this machine's order\n"
    "                       (code for mach=sparc:sparclite is read big-endian\n"
    "                       either way, as binutils reads it)\n"
    "  --options STR        option string for the plug-in (\"help\" lists them)\n"
    "  --in-place           call decode_instructions on the code where this\n"
    "                       program holds it: addresses are those of its memory,\n"
    "                       so --start does not apply\n"
    "  --xml                no event callback: the plug-in writes its dis:\n"
    "                       elements to standard output with the text\n"
    "  --events             a trace on standard output: each event on a line of\n"
    "                       its own, event: \"TEXT\" ARGUMENT, amid the text\n"
    "  --help, --version    print this help or the version and exit\n"
    "  --                   ends the options: a FILE may begin with '-'\n"
    "\n"
    "When decoding stops before the end of the code, one line on standard error\n"
    "gives the stop address.\n"
    "Exit status: 0 decoding reached the end; 1 the plug-in stopped early (its\n"
    "set-up failed or an instruction could not be read); 2 usage error,\n"
    "input that cannot be read or held, unloadable module or failed output.\n";

enum class OutputMode { text, xml, events };

struct Arguments {
  const char *plugin_path = nullptr;
  uint64_t start = 0;
  bool start_given = false;
  bool big_endian_input = true;
  const char *options = nullptr;
  bool in_place = false;
  OutputMode mode = OutputMode::text;
  bool mode_given = false;
  const char *input = nullptr;
};

// One line on standard error; pending output goes first to keep the order.
__attribute__((format(printf, 1, 2))) void complain(const char *format, ...) {
  fflush(stdout);
  fputs("morvu-dis: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
  fputc('\n', stderr);
}

// Hex with "0x", or decimal; the whole text must be a number that fits.
bool parse_address(const char *text, uint64_t *value) {
  int base = 10;
  const char *digits = text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text + 2;
  }
  // strtoull would accept a sign, blanks and (base 0) octal: refuse them first.
  const char *valid = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits[0] == '\0' || strspn(digits, valid) != strlen(digits)) return false;
  errno = 0;
  const unsigned long long parsed = strtoull(digits, nullptr, base);
  if (errno == ERANGE) return false;
  *value = parsed;
  return true;
}

// Returns 0 to go on, -1 when --help or --version answered, else the status
// to exit with.
int parse_arguments(int argc, char **argv, Arguments *args) {
  bool options_ended = false;  // by "--": what follows is a file name
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!options_ended && strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {
      if (args->input != nullptr) {
        complain("one input file only, got '%s' and '%s'", args->input, arg);
        return exit_trouble;
      }
      args->input = arg;
      continue;
    }
    auto value_of = [&](const char *flag) -> const char * {
      if (i + 1 >= argc) {
        complain("%s needs a value (try --help)", flag);
        return nullptr;
      }
      return argv[++i];
    };
    if (strcmp(arg, "--help") == 0) {
      fputs(usage_text, stdout);
      return -1;
    }
    if (strcmp(arg, "--version") == 0) {
      fputs("morvu-dis " MORVU_VERSION "\n", stdout);
      return -1;
    }
    if (strcmp(arg, "--plugin") == 0) {
      if ((args->plugin_path = value_of(arg)) == nullptr) return exit_trouble;
    } else if (strcmp(arg, "--start") == 0) {
      const char *value = value_of(arg);
      if (value == nullptr) return exit_trouble;
      if (!parse_address(value, &args->start)) {
        complain("bad --start '%s': give a 64-bit address in hex (0x...) or decimal", value);
        return exit_trouble;
      }
      args->start_given = true;
    } else if (strcmp(arg, "--byte-order") == 0) {
      const char *value = value_of(arg);
      if (value == nullptr) return exit_trouble;
      if (strcmp(value, "big") == 0) {
        args->big_endian_input = true;
      } else if (strcmp(value, "host") == 0) {
        args->big_endian_input = false;
      } else {
        complain("bad --byte-order '%s': give big or host", value);
        return exit_trouble;
      }
    } else if (strcmp(arg, "--options") == 0) {
      if ((args->options = value_of(arg)) == nullptr) return exit_trouble;
    } else if (strcmp(arg, "--in-place") == 0) {
      args->in_place = true;
    } else if (strcmp(arg, "--xml") == 0 || strcmp(arg, "--events") == 0) {
      const OutputMode mode = arg[2] == 'x' ? OutputMode::xml : OutputMode::events;
      if (args->mode_given && args->mode != mode) {
        complain("--xml and --events exclude each other");
        return exit_trouble;
      }
      args->mode = mode;
      args->mode_given = true;
    } else {
      complain("unknown option '%s' (try --help)", arg);
      return exit_trouble;
    }
  }
  if (args->input == nullptr) {
    complain("no input file (try --help)");
    return exit_trouble;
  }
  if (args->in_place && args->start_given) {
    complain("--start does not apply to --in-place: the code is printed at its own address");
    return exit_trouble;
  }
  if (args->in_place && args->mode == OutputMode::xml) {
    // decode_instructions returns its start address, and the plug-in's own
    // printer keeps the events: nothing would tell where decoding stopped.
    complain("--xml cannot be combined with --in-place");
    return exit_trouble;
  }
  return exit_complete;
}

// Reads fd to its end into *code; false, with errno set, on a read error. A
// regular file is sized up front; anything else grows by doubling. Throws
// std::bad_alloc (std::length_error for an absurd size) when memory runs out.
bool read_to_end(int fd, std::vector<unsigned char> *code) {
  struct stat status;
  size_t capacity = 1 << 16;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    capacity = static_cast<size_t>(status.st_size) + 1;  // +1: see end of file in one read
  code->resize(capacity);
  size_t held = 0;
  for (;;) {
    if (held == code->size()) code->resize(code->size() * 2);
    const ssize_t got = read(fd, code->data() + held, code->size() - held);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    held += static_cast<size_t>(got);
  }
  code->resize(held);
  return true;
}

// The whole input in one buffer, read once.
bool read_input(const char *name, std::vector<unsigned char> *code) {
  const bool from_stdin = strcmp(name, "-") == 0;
  const int fd = from_stdin ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    complain("cannot read '%s': %s", name, strerror(errno));
    return false;
  }
  bool complete = false;
  bool too_large = false;
  try {
    complete = read_to_end(fd, code);
  } catch (const std::exception &) {
    too_large = true;
  }
  const int read_error = errno;
  if (!from_stdin) close(fd);
  if (too_large) {
    complain("'%s' is too large to hold in memory", name);
  } else if (!complete) {
    complain("cannot read '%s': %s", name, strerror(read_error));
  }
  return complete;
}

// The machine name that the plug-in takes from an option string: the last
// "mach=" item, if any.
std::string selected_mach(const char *options) {
  std::string mach;
  for (const char *item = options; item != nullptr;) {
    const char *comma = strchr(item, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
    if (length >= 5 && strncmp(item, "mach=", 5) == 0) mach.assign(item + 5, length - 5);
    item = comma != nullptr ? comma + 1 : nullptr;
  }
  return mach;
}

// binutils 2.40 reads SPARClite words big-endian whatever the byte order
// (opcodes/sparc-dis.c), as objdump does with -EB and -EL alike. libbfd takes
// that machine's name in any case, with or without its colon.
bool reads_big_endian_always(const char *options) {
  const std::string mach = selected_mach(options);
  return strcasecmp(mach.c_str(), "sparc:sparclite") == 0 ||
         strcasecmp(mach.c_str(), "sparcsparclite") == 0;
}

// The plug-in reads code in this machine's order (with the exception above):
// turn each whole big-endian word around on a little-endian machine. A
// trailing partial word stays.
void big_endian_words_to_host(std::vector<unsigned char> *code) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  unsigned char *bytes = code->data();
  const size_t whole = code->size() & ~static_cast<size_t>(3);
  for (size_t i = 0; i < whole; i += 4) {
    uint32_t word;
    memcpy(&word, bytes + i, 4);
    word = __builtin_bswap32(word);
    memcpy(bytes + i, &word, 4);
  }
#else
  (void)code;
#endif
}

struct Module {
  decode_instructions_virtual_t decode_virtual = nullptr;
  decode_instructions_t decode_in_place = nullptr;
};

std::string default_plugin_path() {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "morvu-sparcv9.so";
  exe[length] = '\0';
  char *slash = strrchr(exe, '/');
  if (slash == nullptr) return "morvu-sparcv9.so";
  slash[1] = '\0';
  return std::string(exe) + "morvu-sparcv9.so";
}

// Finds an entry point through its exported word and checks that the word
// holds what the symbol of the same function resolves to.
template <typename Entry>
bool find_entry(void *handle, const char *path, const char *word_name, const char *function_name,
                Entry *entry) {
  const auto *word = static_cast<const Entry *>(dlsym(handle, word_name));
  if (word == nullptr || *word == nullptr) {
    complain("module '%s' has no %s", path, word_name);
    return false;
  }
  void *function = dlsym(handle, function_name);
  if (reinterpret_cast<void *>(*word) != function) {
    complain("module '%s': %s does not hold the address of %s", path, word_name, function_name);
    return false;
  }
  *entry = *word;
  return true;
}

bool load_module(const char *path, bool in_place, Module *module) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    complain("cannot load module '%s': %s", path, dlerror());
    return false;
  }
  if (!find_entry(handle, path, "decode_func_virtual_address", "decode_instructions_virtual",
                  &module->decode_virtual))
    return false;
  return !in_place || find_entry(handle, path, "decode_func_address", "decode_instructions",
                                 &module->decode_in_place);
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

// What the host's event callbacks learn of the call.
struct CallWatch {
  bool failed = false;            // "/insns" arrived: the plug-in stopped early
  uint64_t stop = 0;              // its argument
  bool newline_per_insn = false;  // without the newline flag, end lines here
  bool at_line_start = true;      // for the trace: the text so far ended a line
};

uint64_t as_address(void *argument) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(argument));
}

void note_event(CallWatch *watch, const char *event, void *argument) {
  if (event[0] == '/' && strcmp(event, "/insns") == 0) {
    watch->failed = true;
    watch->stop = as_address(argument);
  }
}

void *watch_events(void *stream, const char *event, void *argument) {
  CallWatch *watch = static_cast<CallWatch *>(stream);
  note_event(watch, event, argument);
  // "/insn" with or without attributes; not "/insns", which follows a message.
  if (watch->newline_per_insn && event[0] == '/' && event[1] == 'i' && event[5] != 's')
    fputc('\n', stdout);
  return nullptr;
}

void *trace_events(void *stream, const char *event, void *argument) {
  CallWatch *watch = static_cast<CallWatch *>(stream);
  note_event(watch, event, argument);
  if (!watch->at_line_start) fputc('\n', stdout);
  // "mach name='%s'" carries a string; every other event an address.
  if (strstr(event, "%s") != nullptr)
    fprintf(stdout, "event: \"%s\" \"%s\"\n", event, static_cast<const char *>(argument));
  else
    fprintf(stdout, "event: \"%s\" 0x%016llx\n", event,
            static_cast<unsigned long long>(as_address(argument)));
  watch->at_line_start = true;
  return nullptr;
}

int trace_text(void *stream, const char *format, ...) {
  CallWatch *watch = static_cast<CallWatch *>(stream);
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<size_t>(length) < sizeof text) {
    fwrite(text, 1, static_cast<size_t>(length), stdout);
    if (length > 0) watch->at_line_start = text[length - 1] == '\n';
  } else {
    vfprintf(stdout, format, again);  // too long to hold: write it directly
    watch->at_line_start = false;
  }
  va_end(again);
  return length;
}

// The printf callback for standard output. The disassembler calls it 8 to 10
// times per instruction, nearly always with short literal text, "%s", "%c" or
// "%%%s": those go character by character into the stream's buffer, and the
// format from its first other conversion on, with the arguments not yet
// used, goes to vfprintf.
int write_text(void *stream, const char *format, ...) {
  FILE *out = static_cast<FILE *>(stream);
  va_list arguments;
  va_start(arguments, format);
  int length = 0;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      putc_unlocked(*p, out);
      ++length;
      continue;
    }
    const char conversion = p[1];
    if (conversion == 's') {
      for (const char *text = va_arg(arguments, const char *); *text != '\0'; ++text, ++length)
        putc_unlocked(*text, out);
    } else if (conversion == 'c') {
      putc_unlocked(va_arg(arguments, int), out);
      ++length;
    } else if (conversion == '%') {
      putc_unlocked('%', out);
      ++length;
    } else {
      const int rest = vfprintf(out, p, arguments);
      length = rest < 0 ? rest : length + rest;
      break;
    }
    ++p;
  }
  va_end(arguments);
  return length;
}

char stdout_buffer[1 << 20];

}  // namespace

int main(int argc, char **argv) {
  Arguments args;
  const int parsed = parse_arguments(argc, argv, &args);
  if (parsed < 0) return fflush(stdout) == 0 ? exit_complete : exit_trouble;
  if (parsed != exit_complete) return parsed;

  const std::string plugin_path =
      args.plugin_path != nullptr ? std::string(args.plugin_path) : default_plugin_path();
  Module module;
  if (!load_module(plugin_path.c_str(), args.in_place, &module)) return exit_trouble;

  std::vector<unsigned char> code;
  if (!read_input(args.input, &code)) return exit_trouble;
  const uint64_t length = code.size();
  // The code may end exactly at 2^64, not past it.
  if (!args.in_place && args.start != 0 && length > UINT64_MAX - args.start + 1) {
    complain("--start 0x%016llx with %llu bytes runs past the end of the address space",
             static_cast<unsigned long long>(args.start), static_cast<unsigned long long>(length));
    return exit_trouble;
  }
  if (args.big_endian_input && !reads_big_endian_always(args.options))
    big_endian_words_to_host(&code);

  setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

  CallWatch watch;
  event_callback_t event_callback = watch_events;
  void *event_stream = &watch;
  printf_callback_t printf_callback = write_text;
  void *printf_stream = stdout;
  if (args.mode == OutputMode::xml) {
    event_callback = nullptr;  // the plug-in's own printer, on standard output
    event_stream = stdout;
  } else if (args.mode == OutputMode::events) {
    event_callback = trace_events;
    printf_callback = trace_text;
    printf_stream = &watch;
  }

  uint64_t start = args.start;
  uint64_t stop = 0;
  if (args.in_place) {
    // decode_instructions has no newline flag and returns its start address:
    // the events end the lines and tell where decoding stopped.
    unsigned char *begin = code.data();
    start = as_address(begin);
    watch.newline_per_insn = args.mode == OutputMode::text;
    module.decode_in_place(begin, begin + length, event_callback, event_stream, printf_callback,
                           printf_stream, args.options);
    stop = watch.failed ? watch.stop : start + length;
  } else {
    const int newline = args.mode == OutputMode::events ? 0 : 1;
    // 2^64 cannot be passed: the plug-in takes 2^64 - 1 as the end there.
    const uint64_t end_va = length != 0 && start + length == 0 ? UINT64_MAX : start + length;
    stop = as_address(module.decode_virtual(start, end_va, code.data(), length,
                                            event_callback, event_stream, printf_callback,
                                            printf_stream, args.options, newline));
  }
  if (args.mode == OutputMode::events && !watch.at_line_start) fputc('\n', stdout);

  if (fflush(stdout) != 0 || ferror(stdout)) {
    complain("cannot write standard output: %s", strerror(errno));
    return exit_trouble;
  }
  const uint64_t end = start + length;
  if (watch.failed || stop != end) {
    complain("decoding stopped early at 0x%016llx (end of the code 0x%016llx)",
             static_cast<unsigned long long>(stop), static_cast<unsigned long long>(end));
    return exit_stopped_early;
  }
  return exit_complete;
}
