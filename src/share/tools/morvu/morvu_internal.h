// morvu's internal interface: for the plug-in's own source and its white-box
// tests, never for hosts. Nothing declared here is exported from the shared
// object (morvu.map keeps the four entry points and hides the rest).
#ifndef MORVU_MORVU_INTERNAL_H
#define MORVU_MORVU_INTERNAL_H

#ifndef PACKAGE
#define PACKAGE "morvu"  // bfd.h refuses to compile without it
#endif
#include <bfd.h>
#include <dis-asm.h>

#include <cstddef>
#include <cstdint>

#include "morvu.h"

namespace morvu {

// The per-call state: lives on the entry point's stack, zeroed per call.
struct app_data {
  uint64_t range_start;
  uint64_t range_end;
  const unsigned char *buffer;
  uint64_t buffer_length;
  event_callback_t event_callback;
  void *event_stream;
  printf_callback_t printf_callback;
  void *printf_stream;
  int failed;
  int newline_after_insn;
  const char *mach_name;
  const bfd_arch_info_type *arch_info;
  disassembler_ftype print_insn_fn;
  disassemble_info dis_info;
  char mach_name_buf[64];
  char passed_options[256];
};

// Status of a refused memory read (EIO).
constexpr int read_refused_status = 5;

uint64_t decode(app_data *app, const char *options);
void setup_app_data(app_data *app, const char *options);

const char *native_arch_name();
const bfd_arch_info_type *find_arch_info(const char *mach_name);
int native_endian();
bfd *get_native_bfd(const bfd_arch_info_type *arch_info, bfd *abfd, bfd_target *target);
void init_disassemble_info_from_bfd(disassemble_info *info, void *stream,
                                    printf_callback_t printf_callback, bfd *abfd,
                                    const char *disassembler_options);

int morvu_read_memory_func(bfd_vma memaddr, bfd_byte *myaddr, unsigned int length,
                           disassemble_info *info);
void morvu_print_address_func(bfd_vma addr, disassemble_info *info);
void morvu_memory_error_func(int status, bfd_vma memaddr, disassemble_info *info);

const char *format_insn_close(const char *base, const disassemble_info *info, char *buffer,
                              uint64_t buffer_size);

void set_optional_callbacks(app_data *app);
void *null_event_callback(void *event_stream, const char *event, void *argument);
void *xml_event_callback(void *event_stream, const char *event, void *argument);

void print_help(app_data *app, const char *message, const char *argument);
void parse_caller_options(app_data *app, const char *options);

void parse_fake_insn(disassembler_ftype print_insn_fn, disassemble_info *info);
int read_zero_data_only(bfd_vma memaddr, bfd_byte *myaddr, unsigned int length,
                        disassemble_info *info);
int print_to_dev_null(void *stream, const char *format, ...);

// Set once the first set-up of the process has failed.
extern int native_mach_warned;

}  // namespace morvu

#endif  // MORVU_MORVU_INTERNAL_H
