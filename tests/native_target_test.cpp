// What only the plug-in's real target can show: the byte-order probe, the
// process's own code decoded in place at its real address, and real SPARC
// code handed over exactly as a big-endian object file holds it. The oracle
// is sparc64-linux-gnu-objdump, run on the build machine when the test is
// built; its text is compared after both sides' numbers are normalised.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "morvu_internal.h"
#include "recording_host.h"

// A function of this program's own code for the in-place test: a loop,
// conditional branches, calls, and addresses built by sethi/or, so calls,
// branches and the sethi annotation print addresses. C linkage keeps the
// symbol name that the build's objdump step looks up; noipa (gcc's, which
// builds the sparc64 tests) keeps the calls.
#if defined(__clang__)
#define MORVU_KEEP_CALLS noinline
#else
#define MORVU_KEEP_CALLS noipa
#endif
extern "C" __attribute__((MORVU_KEEP_CALLS)) long morvu_self_decode_callee(long value, const char *name) {
  return value * 3 + name[0];
}

extern "C" __attribute__((MORVU_KEEP_CALLS, used)) long morvu_self_decode_sample(const long *values,
                                                                       long count) {
  static long calls;
  long sum = 0;
  for (long i = 0; i < count; ++i)
    sum += (values[i] & 1) != 0 ? morvu_self_decode_callee(values[i], "odd") : values[i] << 3;
  long *counter = &calls;
#if defined(__sparc__)
  // Adjacent sethi and or, whose sum the disassembler annotates as an address.
  asm("sethi %%hi(%1), %0\n\tor %0, %%lo(%1), %0" : "=r"(counter) : "i"(&calls));
#endif
  *counter += sum;
  return sum ^ *counter ^ 0x12345678;
}

namespace {

struct Line {
  uint64_t address = 0;
  std::string text;
};

std::string trimmed_right(std::string text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool is_hex_digit(char c) { return isxdigit(static_cast<unsigned char>(c)) && !isupper(c); }

// The plug-in prints addresses as "0x" and 16 digits; objdump drops the
// leading zeros. Shorter numbers are immediates, printed alike by both.
std::string normalised_ours(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t digits = 0;
    if (text.compare(i, 2, "0x") == 0)
      while (i + 2 + digits < text.size() && is_hex_digit(text[i + 2 + digits])) ++digits;
    if (digits != 16) {
      out += text[i++];
      continue;
    }
    size_t first = i + 2;
    while (first < i + 17 && text[first] == '0') ++first;
    out += "0x" + text.substr(first, i + 18 - first);
    i += 18;
  }
  return trimmed_right(out);
}

// objdump writes an address as "0xHEX" (raw blobs) or "HEX <symbol+off>"
// (object files with symbols). Both become "0xHEX", the annotation dropped.
std::string normalised_objdump(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t annotation = text.find(" <", i);
    if (annotation == std::string::npos || text.find('>', annotation) == std::string::npos) {
      out += text.substr(i);
      break;
    }
    size_t number = annotation;
    while (number > i && is_hex_digit(text[number - 1])) --number;
    const bool has_prefix = number >= i + 2 && text.compare(number - 2, 2, "0x") == 0;
    out += text.substr(i, (has_prefix ? number - 2 : number) - i);
    if (number < annotation) out += "0x" + text.substr(number, annotation - number);
    i = text.find('>', annotation) + 1;
  }
  return trimmed_right(out);
}

// objdump's instruction lines ("  ADDR:\tBYTES \tTEXT") after the header
// "ADDR <symbol>:" of `symbol` (any header when `symbol` is empty).
std::vector<Line> objdump_instructions(const char *path, const std::string &symbol) {
  std::ifstream file(path);
  std::vector<Line> lines;
  std::string line;
  bool inside = false;
  while (std::getline(file, line)) {
    const size_t header = line.find(" <");
    if (header != std::string::npos && !line.empty() && line.back() == ':' && line[0] != ' ') {
      inside = symbol.empty() || line.compare(header + 2, symbol.size() + 2, symbol + ">:") == 0;
      continue;
    }
    const size_t colon = line.find(":\t");
    const size_t text = line.find('\t', colon + 2);
    if (!inside || colon == std::string::npos || text == std::string::npos) continue;
    lines.push_back({strtoull(line.c_str(), nullptr, 16), normalised_objdump(line.substr(text + 1))});
  }
  return lines;
}

// The text printed between each "insn" event and its "/insn" event.
std::vector<Line> decoded_instructions(const morvu_test::RecordingHost &host) {
  std::vector<Line> lines;
  bool inside = false;
  for (const morvu_test::Record &record : host.records) {
    if (record.channel == morvu_test::Record::printf_call) {
      if (inside) lines.back().text += record.text;
    } else if (record.text == "insn") {
      lines.push_back({record.argument, ""});
      inside = true;
    } else if (record.text.compare(0, 5, "/insn") == 0) {
      inside = false;
    }
  }
  for (Line &decoded : lines) decoded.text = normalised_ours(decoded.text);
  return lines;
}

// Compares line by line and reports the first few differences only.
void expect_same_instructions(const std::vector<Line> &expected, const std::vector<Line> &actual) {
  ASSERT_EQ(actual.size(), expected.size());
  int reported = 0;
  for (size_t i = 0; i < expected.size() && reported < 10; ++i) {
    if (actual[i].address == expected[i].address && actual[i].text == expected[i].text) continue;
    ++reported;
    ADD_FAILURE() << std::hex << "at 0x" << expected[i].address << ": objdump \""
                  << expected[i].text << "\", plug-in at 0x" << actual[i].address << " \""
                  << actual[i].text << "\"";
  }
}

TEST(NormalisedText, AddressesOfBothSidesMeet) {
  EXPECT_EQ(normalised_ours("call  0x00000000001006b4"), "call  0x1006b4");
  EXPECT_EQ(normalised_ours("or  %o0, 0x388, %o0\t! 0x0000000000100788"),
            "or  %o0, 0x388, %o0\t! 0x100788");
  EXPECT_EQ(normalised_ours("ba  0x0000000000000000"), "ba  0x0");
  EXPECT_EQ(normalised_ours("nop "), "nop");
  EXPECT_EQ(normalised_objdump("call  1006b4 <morvu_self_decode_callee>"), "call  0x1006b4");
  EXPECT_EQ(normalised_objdump("brlez,pn   %i1, 100744 <sample+0x80>"),
            "brlez,pn   %i1, 0x100744");
  EXPECT_EQ(normalised_objdump("or  %o0, 0x388, %o0\t! 100788 <_IO_stdin_used+0x8>"),
            "or  %o0, 0x388, %o0\t! 0x100788");
  EXPECT_EQ(normalised_objdump("call  0x1b0b0"), "call  0x1b0b0");
  EXPECT_EQ(normalised_objdump("call  0x1b0b0 <.data+0x10>"), "call  0x1b0b0");
}

TEST(NativeTarget, ByteOrderProbeMatchesTheMachine) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  EXPECT_EQ(morvu::native_endian(), BFD_ENDIAN_BIG);
#else
  EXPECT_EQ(morvu::native_endian(), BFD_ENDIAN_LITTLE);
#endif
}

// decode_instructions on this process's own code where it lies; the test
// program is linked at a fixed address, so objdump's addresses are the
// addresses the code runs at.
TEST(NativeTarget, OwnCodeInPlaceMatchesObjdump) {
#ifndef MORVU_SELF_OBJDUMP_TEXT
  GTEST_SKIP() << "needs this program built for SPARC V9 (the sparc64 preset)";
#else
  const std::vector<Line> expected =
      objdump_instructions(MORVU_SELF_OBJDUMP_TEXT, "morvu_self_decode_sample");
  ASSERT_GT(expected.size(), 8u) << "no disassembly of the sample in " MORVU_SELF_OBJDUMP_TEXT;
  auto *start = reinterpret_cast<char *>(&morvu_self_decode_sample);
  ASSERT_EQ(expected.front().address, reinterpret_cast<uintptr_t>(start))
      << "the sample does not run where it was linked";
  char *end = start + 4 * expected.size();

  morvu_test::RecordingHost host;
  void *returned = morvu_test::Plugin::load().decode_in_place(
      start, end, morvu_test::RecordingHost::on_event, &host,
      morvu_test::RecordingHost::on_printf, &host, nullptr);
  EXPECT_EQ(returned, start);
  expect_same_instructions(expected, decoded_instructions(host));
  EXPECT_EQ(host.records.back().text.compare(0, 5, "/insn"), 0) << "decoding stopped early";
#endif
}

// A slice of Debian's sparc64 libc .text. On a big-endian machine the file's
// bytes are the host's words and go over unconverted; elsewhere they are
// turned into host-order words first.
TEST(NativeTarget, LibcSliceMatchesObjdump) {
  std::ifstream file(MORVU_LIBC_SLICE_BYTES, std::ios::binary);
  std::vector<unsigned char> code((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  const std::vector<Line> expected = objdump_instructions(MORVU_LIBC_SLICE_OBJDUMP_TEXT, "");
  ASSERT_FALSE(code.empty()) << MORVU_LIBC_SLICE_BYTES;
  ASSERT_EQ(expected.size() * 4, code.size());
#if __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i + 4 <= code.size(); i += 4) {
    std::swap(code[i], code[i + 3]);
    std::swap(code[i + 1], code[i + 2]);
  }
#endif

  morvu_test::RecordingHost host;
  const uint64_t start = expected.front().address;
  const uint64_t stop = host.decode(start, start + code.size(), code.data(), code.size());
  EXPECT_EQ(stop, start + code.size());
  expect_same_instructions(expected, decoded_instructions(host));
}

}  // namespace
