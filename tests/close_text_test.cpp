// The text that closes each instruction: format_insn_close on hand-set
// instruction information, and the closing events that real SPARC words
// produce through the loaded module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvu_internal.h"
#include "recording_host.h"

namespace {

using morvu::format_insn_close;

// A value that no write under test can leave by chance: the texts are ASCII, below 0x80, and their
// terminator is 0, so a single stray byte of either shows as a changed sentinel.
constexpr unsigned char sentinel = 0xa5;
// Twice the largest buffer size passed below (128). The bytes behind the size that the function is
// told are still the test's own memory, so an overrun shows as a changed sentinel instead of a
// crash.
constexpr size_t storage_size = 256;

// The four fields that the closing text is built from, in types wide enough for the tables: kind
// takes numbers outside the enumeration, and the unsigned bytes let a row write 128 or 255 in
// braces, which a signed char would reject as narrowing.
struct InsnInfo {
  int valid;
  int32_t kind;
  unsigned char data_size;
  unsigned char delay;
};

// Everything but the four fields is zero.
disassemble_info make_info(const InsnInfo &fields) {
  disassemble_info info;
  memset(&info, 0, sizeof info);
  info.insn_info_valid = static_cast<char>(fields.valid);
  // Stored as the raw 32-bit value, so kinds outside the enumeration can be set.
  memcpy(&info.insn_type, &fields.kind, sizeof fields.kind);
  // The field is a plain char, so where char is signed the byte 255 is stored as -1 and 128 as
  // -128. The rows that expect dsize='-1' and delay='-128' rely on this.
  info.data_size = static_cast<char>(fields.data_size);
  info.branch_delay_insns = static_cast<char>(fields.delay);
  return info;
}

struct CloseCase {
  const char *name;
  InsnInfo fields;
  const char *expected;  // nullptr: the base pointer itself comes back
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the type. Without it a failing row would be shown as a dump of the struct's raw
// bytes.
void PrintTo(const CloseCase &c, std::ostream *os) {
  *os << c.name;
}

// Kind 1 adds no type attribute, and a zero size or delay adds none either, so {1, 1, 0, 0} has
// nothing to say and gets the base pointer back. Kinds below 0 or above 7 read 'unknown', as kind
// 0 does. With valid at 0 the other fields are ignored, even when they are set.
const CloseCase close_cases[] = {
    {"invalid_with_fields_set", {0, 3, 4, 1}, nullptr},
    {"plain", {1, 1, 0, 0}, nullptr},
    {"nonbranch_with_dsize", {1, 1, 4, 0}, "/insn dsize='4'"},
    {"nonbranch_with_delay", {1, 1, 0, 1}, "/insn delay='1'"},
    {"kind0", {1, 0, 0, 0}, "/insn type='unknown'"},
    {"kind2", {1, 2, 0, 0}, "/insn type='branch'"},
    {"kind3_delay", {1, 3, 0, 1}, "/insn type='condbranch' delay='1'"},
    {"kind4_delay", {1, 4, 0, 1}, "/insn type='jsr' delay='1'"},
    {"kind5", {1, 5, 0, 0}, "/insn type='condjsr'"},
    {"kind6_dsize", {1, 6, 4, 0}, "/insn type='dref' dsize='4'"},
    {"kind7", {1, 7, 0, 0}, "/insn type='dref2'"},
    {"kind8", {1, 8, 0, 0}, "/insn type='unknown'"},
    {"kind_minus1", {1, -1, 0, 0}, "/insn type='unknown'"},
    {"kind_int_min", {1, INT32_MIN, 0, 0}, "/insn type='unknown'"},
    {"all_three_in_order", {1, 2, 4, 1}, "/insn type='branch' dsize='4' delay='1'"},
    {"dsize_byte_255", {1, 1, 255, 0}, "/insn dsize='-1'"},
    {"delay_byte_255", {1, 1, 0, 255}, "/insn delay='-1'"},
    {"longest_attributes", {1, 3, 128, 128}, "/insn type='condbranch' dsize='-128' delay='-128'"},
    {"valid_byte_any_nonzero", {0x80, 6, 4, 0}, "/insn type='dref' dsize='4'"},
};

class CloseTextTable : public testing::TestWithParam<CloseCase> {};

// The function is told of 128 bytes, half the storage. A row without attributes must leave all 256
// bytes alone; a row with them may write in the first 128.
TEST_P(CloseTextTable, BuildsTheTextInA128ByteBuffer) {
  const CloseCase &c = GetParam();
  const disassemble_info info = make_info(c.fields);
  const char *const base = "/insn";
  unsigned char storage[storage_size];
  memset(storage, sentinel, sizeof storage);
  char *buffer = reinterpret_cast<char *>(storage);

  const char *result = format_insn_close(base, &info, buffer, 128);

  if (c.expected == nullptr) {
    EXPECT_EQ(result, base);  // the very pointer, not a copy
    for (size_t i = 0; i < storage_size; ++i) ASSERT_EQ(storage[i], sentinel) << "byte " << i;
  } else {
    // Stops the row here on a mismatch, since the text at another pointer would say nothing about
    // what was built in the buffer.
    ASSERT_EQ(result, buffer);
    EXPECT_STREQ(result, c.expected);
    for (size_t i = 128; i < storage_size; ++i) ASSERT_EQ(storage[i], sentinel) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CloseTextTable, testing::ValuesIn(close_cases),
                         [](const testing::TestParamInfo<CloseCase> &param_info) {
                           // The row name becomes part of the test name, which may hold only
                           // letters, digits and underscores and must be unique in the suite;
                           // hence "kind_minus1" and not "kind-1".
                           return std::string(param_info.param.name);
                         });

struct RoomCase {
  size_t base_length;
  uint64_t buffer_size;
  bool built;
};

void PrintTo(const RoomCase &c, std::ostream *os) {
  *os << "base " << c.base_length << ", buffer " << c.buffer_size;
}

// Base length + 60 bytes is exactly enough; one byte less gives the base text.
const RoomCase room_cases[] = {
    {5, 65, true}, {5, 64, false}, {68, 128, true}, {69, 128, false}, {0, 60, true},
    {0, 59, false}, {5, 0, false},
};

class CloseTextRoom : public testing::TestWithParam<RoomCase> {};

// The room asked for is a fixed 60 bytes, whatever the attributes turn out to be. The longest set,
// " type='condbranch' dsize='-128' delay='-128'", takes 44 characters and a terminator, 45 bytes,
// so it fits with 15 to spare. A base of 68 needs exactly 128 and is built; 69 needs 129 and is
// refused, even for a kind with a short text.
TEST_P(CloseTextRoom, EveryAttributedKindNeedsBaseLengthPlus60) {
  const RoomCase &c = GetParam();
  std::string base(c.base_length, 'b');
  // The empty base has no first character: writing to base[0] there would overwrite the string's
  // terminator, which is undefined.
  if (!base.empty()) base[0] = '/';
  // Each entry must yield at least one attribute. One that yields none, such as {1, 1, 0, 0},
  // would get the base pointer back at any size and fail the rows that expect a built text.
  const InsnInfo kinds[] = {{1, 0, 0, 0}, {1, 1, 4, 0}, {1, 2, 4, 1}, {1, 3, 128, 128},
                            {1, 4, 0, 1}, {1, 5, 0, 0}, {1, 6, 4, 0},   {1, 7, 255, 255},
                            {1, 8, 0, 0}, {1, -1, 0, 0}};
  for (const InsnInfo &fields : kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << fields.kind);
    const disassemble_info info = make_info(fields);
    // Fresh for each kind, so that bytes written for an earlier kind cannot be taken for this
    // one's.
    unsigned char storage[storage_size];
    memset(storage, sentinel, sizeof storage);
    char *buffer = reinterpret_cast<char *>(storage);

    const char *result = format_insn_close(base.c_str(), &info, buffer, c.buffer_size);

    if (c.built) {
      ASSERT_EQ(result, buffer);
      EXPECT_EQ(std::string(result).substr(0, base.size()), base);
      EXPECT_GT(strlen(result), base.size());
      // Strictly less, because the terminator needs a byte of the buffer too.
      EXPECT_LT(strlen(result), c.buffer_size);
      for (size_t i = c.buffer_size; i < storage_size; ++i)
        ASSERT_EQ(storage[i], sentinel) << "byte " << i;
    } else {
      // Compares pointers, not text; base is not modified inside the loop, so c_str() keeps giving
      // the same address.
      EXPECT_EQ(result, base.c_str());
      for (size_t i = 0; i < storage_size; ++i) ASSERT_EQ(storage[i], sentinel) << "byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CloseTextRoom, testing::ValuesIn(room_cases),
                         [](const testing::TestParamInfo<RoomCase> &param_info) {
                           // Gives names such as "base5_buffer65". Two rows with the same pair of
                           // numbers would clash.
                           return "base" + std::to_string(param_info.param.base_length) + "_buffer" +
                                  std::to_string(param_info.param.buffer_size);
                         });

// Real words; each block is decoded on its own at 0x10000. Words and texts
// from sparc64-linux-gnu-as -Av9b and sparc64-linux-gnu-objdump -d.
struct WordsCase {
  const char *name;
  std::vector<uint32_t> words;
  std::vector<std::string> closes;  // closing event of each instruction
};

void PrintTo(const WordsCase &c, std::ostream *os) {
  *os << c.name;
}

// A sethi followed by an instruction that adds to the same register forms a full address, here
// 0x12345400 + 0x10, and that gives the second instruction dsize='4'. A load, add or or then
// counts as 'dref', while a call or jmp keeps its own type and delay. The same ld without the
// sethi has no attributes. The sethi still counts with a call in between, when the or sits in the
// call's delay slot.
const WordsCase words_cases[] = {
    {"plain_add", {0x86004002}, {"/insn"}},                                // add  %g1, %g2, %g3
    {"plain_nop", {0x01000000}, {"/insn"}},                                // nop
    {"ba", {0x10800004}, {"/insn type='branch' delay='1'"}},               // b  .+16
    {"ba_annulled", {0x30800004}, {"/insn type='branch' delay='1'"}},      // b,a  .+16
    {"ret", {0x81c7e008}, {"/insn type='branch' delay='1'"}},              // ret
    {"bne", {0x12800004}, {"/insn type='condbranch' delay='1'"}},          // bne  .+16
    {"call", {0x40000004}, {"/insn type='jsr' delay='1'"}},                // call  .+16
    {"sethi_ld",                                                           // sethi  %hi(0x12345400), %g1
     {0x03048d15, 0xc4006010},                                             // ld  [ %g1 + 0x10 ], %g2
     {"/insn", "/insn type='dref' dsize='4'"}},
    {"sethi_add",                                                          // sethi  %hi(0x12345400), %o1
     {0x13048d15, 0x92026010},                                             // add  %o1, 0x10, %o1
     {"/insn", "/insn type='dref' dsize='4'"}},
    {"sethi_call_register",                                                // sethi  %hi(0x12345400), %g1
     {0x03048d15, 0x9fc06010},                                             // call  %g1 + 0x10
     {"/insn", "/insn type='jsr' dsize='4' delay='1'"}},
    {"sethi_jmp_register",                                                 // sethi  %hi(0x12345400), %g1
     {0x03048d15, 0x81c06010},                                             // jmp  %g1 + 0x10
     {"/insn", "/insn type='branch' dsize='4' delay='1'"}},
    {"sethi_before_delayed_call",                                          // sethi  %hi(0x12345400), %o1
     {0x13048d15, 0x40000004, 0x92126010},                                 // call  .+16
     {"/insn", "/insn type='jsr' delay='1'", "/insn type='dref' dsize='4'"}},  // or  %o1, 0x10, %o1
    {"ld_without_sethi_in_block", {0xc4006010}, {"/insn"}},                // ld  [ %g1 + 0x10 ], %g2
    {"not_an_instruction", {0xffffffff}, {"/insn type='unknown'"}},        // unknown
};

class CloseTextRealWords : public testing::TestWithParam<WordsCase> {};

TEST_P(CloseTextRealWords, ClosingEventsNameKindSizeAndDelay) {
  const WordsCase &c = GetParam();
  morvu_test::RecordingHost host;
  const uint64_t start = 0x10000;
  const uint64_t stop = host.decode_words(start, c.words);
  // SPARC instructions are 4 bytes each, so a full decode stops 4 bytes per word after the start;
  // the undecodable word advances by 4 as well.
  EXPECT_EQ(stop, start + 4 * c.words.size());

  std::vector<std::string> closes;
  std::vector<uint64_t> arguments;
  for (const morvu_test::Record &record : host.records) {
    // rfind from position 0 can match at the very start only, which makes it a prefix test.
    // "/insns", the event that follows a failure, has the same prefix and must be left out by
    // name.
    if (record.channel == morvu_test::Record::event && record.text.rfind("/insn", 0) == 0 &&
        record.text != "/insns") {
      closes.push_back(record.text);
      arguments.push_back(record.argument);
    }
  }
  EXPECT_EQ(closes, c.closes);
  // A closing event carries the address of the next instruction, not of its own: for two words at
  // 0x10000 the arguments are 0x10004 and 0x10008.
  for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(arguments[i], start + 4 * (i + 1));
}

INSTANTIATE_TEST_SUITE_P(Sparc, CloseTextRealWords, testing::ValuesIn(words_cases),
                         [](const testing::TestParamInfo<WordsCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
