// morvu: SPARC V9 disassembler plug-in around libopcodes' SPARC printer.
//
// One call: the entry point zeroes an app_data on its stack, set-up completes
// the callbacks, parses the options, picks the machine and prepares a
// disassemble_info from a hand-built bfd, and the loop then prints one
// instruction per pass between "insn" and "/insn" events.

#include "morvu_internal.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// libbfd defines it but keeps its declaration out of the public bfd.h.
extern "C" const bfd_arch_info_type bfd_default_arch_struct;

#ifndef MORVU_NATIVE_MACH_NAME
#define MORVU_NATIVE_MACH_NAME "sparc:v9b"  // the native machine of 64-bit Solaris
#endif

namespace morvu {

int native_mach_warned = 0;

namespace {

// Held for the whole of a call: native_mach_warned and libopcodes' SPARC
// tables (rebuilt whenever the machine changes) are process-wide, and hosts
// disassemble from several threads. Recursive, because a host callback may
// call in again on its own thread. POSIX has no static initialiser for a
// recursive mutex, so the first call makes it: nothing runs at load time and
// nothing is allocated.
pthread_once_t call_lock_once = PTHREAD_ONCE_INIT;
pthread_mutex_t call_lock;

void make_call_lock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&call_lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

class call_lock_guard {
 public:
  call_lock_guard() {
    pthread_once(&call_lock_once, make_call_lock);
    pthread_mutex_lock(&call_lock);
  }
  ~call_lock_guard() { pthread_mutex_unlock(&call_lock); }
  call_lock_guard(const call_lock_guard &) = delete;
  call_lock_guard &operator=(const call_lock_guard &) = delete;
};

// The call whose disassemble_info the styled printer serves: that printer is
// handed only the stream, so it finds the call's output function here.
// Guarded by call_lock, like everything else a call shares.
app_data *current_call = nullptr;

void *as_event_argument(uint64_t value) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

// The default printf callback is fprintf itself, so a host can recognise it.
printf_callback_t fprintf_itself() { return reinterpret_cast<printf_callback_t>(&fprintf); }

// "000102...feff": two digits per byte halve the work of printing addresses.
struct HexPairs {
  char text[512];
  constexpr HexPairs() : text() {
    const char hex[] = "0123456789abcdef";
    for (int byte = 0; byte < 256; ++byte) {
      text[2 * byte] = hex[byte >> 4];
      text[2 * byte + 1] = hex[byte & 0xf];
    }
  }
};
constexpr HexPairs hex_pairs;

// An address as 16 lower-case, zero-padded hexadecimal digits.
void format_address_digits(uint64_t address, char (&digits)[17]) {
  for (int i = 14; i >= 0; i -= 2) {
    const char *pair = &hex_pairs.text[2 * (address & 0xff)];
    digits[i] = pair[0];
    digits[i + 1] = pair[1];
    address >>= 8;
  }
  digits[16] = '\0';
}

// A piece of the closing text and its length.
struct Piece {
  const char *text;
  size_t length;
};
#define MORVU_PIECE(literal) Piece{literal, sizeof literal - 1}

char *append(char *end, Piece piece) {
  memcpy(end, piece.text, piece.length);
  return end + piece.length;
}

// Appends " NAME='VALUE'" with VALUE in decimal as "%d" writes it.
char *append_number_attribute(char *end, Piece name_and_quote, int value) {
  end = append(end, name_and_quote);
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  if (value < 0) *end++ = '-';
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *end++ = reversed[--count];
  *end++ = '\'';
  return end;
}

// libopcodes wants a styled printer even where SPARC never uses one; it
// forwards to the call's plain output function with the style dropped.
int forward_styled_text(void *stream, enum disassembler_style, const char *format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (current_call == nullptr) return 0;
  return current_call->dis_info.fprintf_func(stream, "%s", text);
}

// The type attribute of an instruction kind; none for a plain instruction.
Piece kind_attribute(int kind) {
  switch (kind) {
    case dis_nonbranch: return MORVU_PIECE("");
    case dis_branch: return MORVU_PIECE(" type='branch'");
    case dis_condbranch: return MORVU_PIECE(" type='condbranch'");
    case dis_jsr: return MORVU_PIECE(" type='jsr'");
    case dis_condjsr: return MORVU_PIECE(" type='condjsr'");
    case dis_dref: return MORVU_PIECE(" type='dref'");
    case dis_dref2: return MORVU_PIECE(" type='dref2'");
    default: return MORVU_PIECE(" type='unknown'");  // dis_noninsn and anything out of range
  }
}

// The closing text with its attributes, for format_insn_close. Kept out of
// line so that the common case, a plain instruction, costs a few tests.
__attribute__((noinline)) const char *write_insn_close(const char *base, int kind, int data_size,
                                                       int delay, char *buffer,
                                                       uint64_t buffer_size) {
  // 60 bytes hold the longest attributes (44 characters) with room to spare.
  const size_t base_length = strlen(base);
  if (base_length + 60 > buffer_size) return base;

  // Built by hand: snprintf here would cost more than the rest of the plug-in's
  // work per instruction.
  char *end = append(buffer, Piece{base, base_length});
  end = append(end, kind_attribute(kind));
  if (data_size != 0) end = append_number_attribute(end, MORVU_PIECE(" dsize='"), data_size);
  if (delay != 0) end = append_number_attribute(end, MORVU_PIECE(" delay='"), delay);
  *end = '\0';
  return buffer;
}

// Appends the item [item, item + length) to passed_options, comma-separated,
// never past its 255th character; the zeroed record supplies the terminator.
void pass_option_on(app_data *app, size_t *held, const char *item, size_t length) {
  const size_t limit = sizeof app->passed_options - 1;
  if (*held > 0 && *held < limit) app->passed_options[(*held)++] = ',';
  const size_t room = limit - *held;
  const size_t taken = length < room ? length : room;
  memcpy(app->passed_options + *held, item, taken);
  *held += taken;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

const char *native_arch_name() { return MORVU_NATIVE_MACH_NAME; }

const bfd_arch_info_type *find_arch_info(const char *mach_name) {
  const bfd_arch_info_type *arch_info = bfd_scan_arch(mach_name);
  return arch_info != nullptr ? arch_info : &bfd_default_arch_struct;
}

int native_endian() {
  volatile int probe = 0x78;
  const volatile unsigned char *first_byte = reinterpret_cast<const volatile unsigned char *>(&probe);
  return *first_byte == 0x78 ? 1 : 0;
}

bfd *get_native_bfd(const bfd_arch_info_type *arch_info, bfd *abfd, bfd_target *target) {
  memset(abfd, 0, sizeof *abfd);
  memset(target, 0, sizeof *target);
  target->flavour = bfd_target_unknown_flavour;
  target->byteorder = static_cast<bfd_endian>(native_endian());
  abfd->xvec = target;
  abfd->arch_info = arch_info;
  return abfd;
}

void init_disassemble_info_from_bfd(disassemble_info *info, void *stream,
                                    printf_callback_t printf_callback, bfd *abfd,
                                    const char *disassembler_options) {
  init_disassemble_info(info, stream, reinterpret_cast<fprintf_ftype>(printf_callback),
                        forward_styled_text);
  info->flavour = bfd_get_flavour(abfd);
  info->arch = bfd_get_arch(abfd);
  info->mach = bfd_get_mach(abfd);
  info->disassembler_options = disassembler_options;
  info->octets_per_byte = bfd_octets_per_byte(abfd, nullptr);
  info->skip_zeroes = 16;
  info->skip_zeroes_at_end = 7;
  info->disassembler_needs_relocs = false;
  info->endian = abfd->xvec->byteorder;
  info->display_endian = abfd->xvec->byteorder;
  disassemble_init_for_target(info);
}

void setup_app_data(app_data *app, const char *options) {
  set_optional_callbacks(app);
  if (options != nullptr) parse_caller_options(app, options);

  app->mach_name = app->mach_name_buf;
  if (app->mach_name_buf[0] == '\0') app->mach_name = native_arch_name();
  app->arch_info = find_arch_info(app->mach_name);

  bfd native_bfd;
  bfd_target native_target;
  bfd *abfd = get_native_bfd(app->arch_info, &native_bfd, &native_target);
  init_disassemble_info_from_bfd(&app->dis_info, app->printf_stream, app->printf_callback, abfd,
                                 options != nullptr ? app->passed_options : nullptr);
  app->dis_info.application_data = app;
  app->print_insn_fn = disassembler(bfd_get_arch(abfd), bfd_big_endian(abfd), bfd_get_mach(abfd), abfd);
  app->dis_info.print_address_func = morvu_print_address_func;
  app->dis_info.read_memory_func = morvu_read_memory_func;
  // libopcodes' own reporter prints the address unpadded; hosts get 16 digits.
  app->dis_info.memory_error_func = morvu_memory_error_func;

  if (app->print_insn_fn != nullptr) {
    parse_fake_insn(app->print_insn_fn, &app->dis_info);
    return;
  }
  if (app->mach_name == app->mach_name_buf) {
    print_help(app, "bad mach=%s", app->mach_name);
  } else if (!native_mach_warned) {
    print_help(app, "bad native mach=%s; please port morvu to this platform", app->mach_name);
  }
  native_mach_warned = 1;
  app->failed = 1;
}

// ---------------------------------------------------------------------------
// Decoding loop and the print function's callbacks
// ---------------------------------------------------------------------------

uint64_t decode(app_data *app, const char *options) {
  const call_lock_guard serialised;
  app_data *const enclosing_call = current_call;  // a host callback may call in again
  current_call = app;
  setup_app_data(app, options);

  const event_callback_t event = app->event_callback;
  void *const event_stream = app->event_stream;
  const printf_callback_t print = app->printf_callback;
  void *const printf_stream = app->printf_stream;
  const uint64_t range_end = app->range_end;
  uint64_t address = app->range_start;
  char close_text[128];

  event(event_stream, "insns", as_event_argument(address));
  event(event_stream, "mach name='%s'",
        const_cast<char *>(app->arch_info->printable_name));
  if (app->dis_info.bytes_per_line != 0) {
    event(event_stream, "format bytes-per-line='%p'/",
          reinterpret_cast<void *>(static_cast<intptr_t>(app->dis_info.bytes_per_line)));
  }

  // Stops at the end of the range (unsigned: a reversed range runs no pass),
  // after a failed set-up, or after an instruction that could not be decoded.
  while (address < range_end && !app->failed) {
    event(event_stream, "insn", as_event_argument(address));
    app->dis_info.insn_info_valid = 0;
    app->dis_info.branch_delay_insns = 0;
    app->dis_info.data_size = 0;
    app->dis_info.insn_type = dis_noninsn;
    const int size = app->print_insn_fn(address, &app->dis_info);
    if (size <= 0) {
      app->failed = 1;  // the loop test ends the loop on the instruction
      continue;
    }
    address += static_cast<uint64_t>(size);
    event(event_stream, format_insn_close("/insn", &app->dis_info, close_text, sizeof close_text),
          as_event_argument(address));
    if (app->newline_after_insn) print(printf_stream, "\n");
    // An instruction that ends at the top of the address space is the last:
    // the next address wrapped to 0 and lies past any range_end.
    if (address < static_cast<uint64_t>(size)) break;
  }
  if (app->failed) event(event_stream, "/insns", as_event_argument(address));

  current_call = enclosing_call;
  return address;
}

int morvu_read_memory_func(bfd_vma memaddr, bfd_byte *myaddr, unsigned int length,
                           disassemble_info *info) {
  const app_data *app = static_cast<const app_data *>(info->application_data);
  if (memaddr < app->range_start) return read_refused_status;
  const uint64_t offset = memaddr - app->range_start;
  if (offset > app->buffer_length || length > app->buffer_length - offset) return read_refused_status;
  if (length != 0) memcpy(myaddr, app->buffer + offset, length);
  return 0;
}

void morvu_print_address_func(bfd_vma addr, disassemble_info *info) {
  const app_data *app = static_cast<const app_data *>(info->application_data);
  if (app->event_callback(app->event_stream, "addr/", as_event_argument(addr)) != nullptr) return;
  char digits[17];
  format_address_digits(addr, digits);
  info->fprintf_func(info->stream, "0x%s", digits);
}

void morvu_memory_error_func(int status, bfd_vma memaddr, disassemble_info *info) {
  if (status != read_refused_status) {
    info->fprintf_func(info->stream, "Unknown error %d\n", status);
    return;
  }
  char digits[17];
  format_address_digits(memaddr, digits);
  info->fprintf_func(info->stream, "Address 0x%s is out of bounds.\n", digits);
}

// ---------------------------------------------------------------------------
// Instruction-close text
// ---------------------------------------------------------------------------

const char *format_insn_close(const char *base, const disassemble_info *info, char *buffer,
                              uint64_t buffer_size) {
  if (info->insn_info_valid == 0) return base;
  // The kind is read as the 32-bit int it is stored as: a value outside the
  // enumeration (a negative one included) must not be loaded as the enum.
  static_assert(sizeof info->insn_type == sizeof(int32_t), "insn_type is a 32-bit int");
  int32_t kind;
  memcpy(&kind, &info->insn_type, sizeof kind);
  const int data_size = static_cast<signed char>(info->data_size);
  const int delay = static_cast<signed char>(info->branch_delay_insns);
  if (kind == dis_nonbranch && data_size == 0 && delay == 0) return base;
  return write_insn_close(base, kind, data_size, delay, buffer, buffer_size);
}

// ---------------------------------------------------------------------------
// Callback defaults and the default event printers
// ---------------------------------------------------------------------------

void set_optional_callbacks(app_data *app) {
  if (app->printf_callback == nullptr) {
    app->printf_callback = fprintf_itself();
    if (app->printf_stream == nullptr) app->printf_stream = stdout;
  }
  if (app->event_callback == nullptr) {
    app->event_callback = app->event_stream != nullptr ? xml_event_callback : null_event_callback;
  }
}

void *null_event_callback(void *, const char *, void *) { return nullptr; }

void *xml_event_callback(void *event_stream, const char *event, void *argument) {
  FILE *out = static_cast<FILE *>(event_stream);
  if (event[0] != '/') {
    fprintf(out, "<dis:");
    fprintf(out, event, argument);
    fprintf(out, ">");
    return nullptr;
  }
  const char *name = event + 1;
  const char *blank = strchr(name, ' ');
  if (blank == nullptr) {
    fprintf(out, "</dis:%s>", name);
    return nullptr;
  }
  const int name_length = static_cast<int>(blank - name);
  fprintf(out, "<dis:%.*s_done", name_length, name);
  fprintf(out, blank, argument);
  fprintf(out, "/></dis:%.*s>", name_length, name);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Messages and option help
// ---------------------------------------------------------------------------

void print_help(app_data *app, const char *message, const char *argument) {
  const printf_callback_t print = app->printf_callback;
  void *const stream = app->printf_stream;
  if (message != nullptr) {
    print(stream, "morvu: ");
    print(stream, message, argument);
    print(stream, "\n");
  }
  print(stream, "morvu output options:\n");
  // Only fprintf's stream is known to be a FILE; other hosts get stderr.
  disassembler_usage(print == fprintf_itself() ? static_cast<FILE *>(stream) : stderr);
  print(stream, "  mach=<arch>   select disassembly mode\n");
  print(stream, "  help          print this message\n");
}

// ---------------------------------------------------------------------------
// Option string
// ---------------------------------------------------------------------------

void parse_caller_options(app_data *app, const char *options) {
  size_t held = 0;  // characters in passed_options
  const char *item = options;
  for (;;) {
    const char *comma = strchr(item, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
    if (length == 4 && memcmp(item, "help", 4) == 0) {
      print_help(app, nullptr, nullptr);
    } else if (length >= 5 && memcmp(item, "mach=", 5) == 0) {
      const size_t name_length = length - 5 < sizeof app->mach_name_buf - 1
                                     ? length - 5
                                     : sizeof app->mach_name_buf - 1;
      memcpy(app->mach_name_buf, item + 5, name_length);
      app->mach_name_buf[name_length] = '\0';
    } else if (length > 6 && memcmp(item, "morvu-", 6) == 0) {
      // reserved for the plug-in: neither acted on nor passed on
    } else {
      pass_option_on(app, &held, item, length);
    }
    if (comma == nullptr) break;
    item = comma + 1;
  }
}

// ---------------------------------------------------------------------------
// Warm-up call
// ---------------------------------------------------------------------------

void parse_fake_insn(disassembler_ftype print_insn_fn, disassemble_info *info) {
  const auto read_memory = info->read_memory_func;
  const auto output = info->fprintf_func;
  info->read_memory_func = read_zero_data_only;
  info->fprintf_func = print_to_dev_null;
  // The first print for a machine builds libopcodes' tables; do it here, silently.
  (void)print_insn_fn(0, info);
  info->read_memory_func = read_memory;
  info->fprintf_func = output;
}

int read_zero_data_only(bfd_vma, bfd_byte *myaddr, unsigned int length, disassemble_info *) {
  memset(myaddr, 0, length);
  return 0;
}

int print_to_dev_null(void *, const char *, ...) { return 0; }

}  // namespace morvu

// ---------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------

extern "C" {

void *decode_instructions_virtual(uint64_t start_va, uint64_t end_va, const void *buffer,
                                  uint64_t length, event_callback_t event_callback,
                                  void *event_stream, printf_callback_t printf_callback,
                                  void *printf_stream, const char *options, int newline) {
  morvu::app_data app;
  memset(&app, 0, sizeof app);
  app.range_start = start_va;
  app.range_end = end_va;
  app.buffer = static_cast<const unsigned char *>(buffer);
  app.buffer_length = length;
  app.event_callback = event_callback;
  app.event_stream = event_stream;
  app.printf_callback = printf_callback;
  app.printf_stream = printf_stream;
  app.newline_after_insn = newline != 0 ? 1 : 0;
  return reinterpret_cast<void *>(static_cast<uintptr_t>(morvu::decode(&app, options)));
}

void *decode_instructions(void *start, void *end, event_callback_t event_callback,
                          void *event_stream, printf_callback_t printf_callback,
                          void *printf_stream, const char *options) {
  const uint64_t start_va = reinterpret_cast<uintptr_t>(start);
  const uint64_t end_va = reinterpret_cast<uintptr_t>(end);
  (void)decode_instructions_virtual(start_va, end_va, start, end_va - start_va, event_callback,
                                    event_stream, printf_callback, printf_stream, options, 0);
  return start;
}

const decode_instructions_virtual_t decode_func_virtual_address = &decode_instructions_virtual;
const decode_instructions_t decode_func_address = &decode_instructions;

}  // extern "C"
