/*
 * morvu: SPARC V9 disassembler plug-in.
 *
 * A host loads morvu-sparcv9.so, hands it a block of machine code together
 * with the virtual address range that the block stands for, and receives the
 * instruction text through a printf-style callback and structured events
 * through an event callback.
 *
 * Code is read in the byte order of the machine the plug-in runs on, save for
 * mach=sparc:sparclite: binutils 2.40's SPARC printer reads that machine's
 * words big-endian whatever the byte order, so a little-endian host hands
 * them over as SPARC stores them (big-endian), unconverted.
 *
 * Sections: types, then the four exported symbols. This header is the whole
 * of the host's contract; the plug-in's internals are in morvu_internal.h.
 */
#ifndef MORVU_MORVU_H
#define MORVU_MORVU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Types
 * ------------------------------------------------------------------------ */

/*
 * Event callback.
 *
 * Receives the host's event stream exactly as the host passed it (the plug-in
 * never looks inside it), an event text and one pointer-sized argument:
 *
 *   "insns"                         range start; first event of every call
 *   "mach name='%s'"                printable machine name (a C string)
 *   "format bytes-per-line='%p'/"   bytes per line; never sent for SPARC
 *   "insn"                          address of the instruction
 *   "addr/"                         an address the instruction names
 *   "/insn" [attributes]            address of the next instruction
 *   "/insns"                        stop address; only after a failure
 *
 * An event text may be used as a printf format with its argument. The text
 * of "/insn" with attributes lives in a buffer of the plug-in that the next
 * instruction overwrites: copy it to keep it. The stream stays the host's.
 *
 * The result is read for "addr/" only: non-null means the host printed the
 * address itself; null makes the plug-in print it as "0x" and 16 hex digits
 * through the printf callback. The result of every other event is ignored.
 */
typedef void *(*event_callback_t)(void *event_stream, const char *event, void *argument);

/*
 * Printf callback.
 *
 * Has the form and meaning of fprintf: the host's printf stream, a format and
 * its arguments. It receives the instruction text (several calls per
 * instruction, no newline of its own), the newline after each instruction when
 * asked for, the option help and the messages. Formats need full printf
 * handling. The stream is the host's, passed through untouched; the result is
 * ignored. Passing fprintf itself sends the disassembler's usage text to the
 * printf stream too (any other callback has it go to stderr).
 */
typedef int (*printf_callback_t)(void *printf_stream, const char *format, ...);

typedef void *(*decode_instructions_virtual_t)(
    uint64_t start_va, uint64_t end_va, const void *buffer, uint64_t length,
    event_callback_t event_callback, void *event_stream,
    printf_callback_t printf_callback, void *printf_stream,
    const char *options, int newline);

typedef void *(*decode_instructions_t)(
    void *start, void *end,
    event_callback_t event_callback, void *event_stream,
    printf_callback_t printf_callback, void *printf_stream,
    const char *options);

/* ------------------------------------------------------------------------
 * Exports
 * ------------------------------------------------------------------------ */

#if defined(__GNUC__)
#define MORVU_EXPORT __attribute__((visibility("default")))
#else
#define MORVU_EXPORT
#endif

/*
 * Decodes the code for the addresses [start_va, end_va); the byte for address
 * A is buffer[A - start_va], and no byte outside buffer[0, length) is read.
 * Options: comma-separated items; "help" prints the help, "mach=NAME" picks
 * the machine (default "sparc:v9b"), the rest is handed to the disassembler.
 * Missing callbacks get defaults: fprintf on stdout for text; for events, an
 * XML-like printer on event_stream when one is given, else nothing.
 * A non-zero newline asks for "\n" after each instruction.
 * Returns the address of the first instruction not decoded; when the last one
 * ended at the top of the address space, the address past it wraps (modulo
 * 2^64) and decoding ends there.
 * Calls from several threads run one at a time: a call holds the plug-in's
 * lock while it runs the host's callbacks. A callback may call in again on its
 * own thread, but must never wait for a call on another thread (that call
 * waits for this one: both hang), and a slow callback delays every other
 * thread's call by as long as it takes.
 */
MORVU_EXPORT void *decode_instructions_virtual(
    uint64_t start_va, uint64_t end_va, const void *buffer, uint64_t length,
    event_callback_t event_callback, void *event_stream,
    printf_callback_t printf_callback, void *printf_stream,
    const char *options, int newline);

/*
 * Decodes the code that lies in the caller's memory at [start, end), with no
 * newlines. Returns start, whatever happened.
 */
MORVU_EXPORT void *decode_instructions(
    void *start, void *end,
    event_callback_t event_callback, void *event_stream,
    printf_callback_t printf_callback, void *printf_stream,
    const char *options);

/* The addresses of the two entry points, for hosts that look up data words. */
MORVU_EXPORT extern const decode_instructions_virtual_t decode_func_virtual_address;
MORVU_EXPORT extern const decode_instructions_t decode_func_address;

#ifdef __cplusplus
}
#endif

#endif /* MORVU_MORVU_H */
