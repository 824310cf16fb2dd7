// morvu-dis as its users see it: run as a program, with its flags, exit
// statuses and messages; its --xml output against the module's own printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "recording_host.h"
#include "test_helpers.h"

// Runs morvu-dis as a child process and checks its exit status, standard output and standard
// error. A test writes its input into a directory made for this run, builds the argument list, and
// gets back an Outcome from run_command, through which every launch passes. The child's three
// streams are files with fixed names in that directory, so runs must follow one another and never
// overlap. Expected output comes from literals, from the plug-in called inside the test process,
// or from the README. The environment declared here is handed to each child unchanged.
extern char **environ;

namespace {

struct Outcome {
  // It also stays -1 when the program could not be started or was killed by a signal. A real exit
  // status lies in 0 to 255, so the two cannot be confused.
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// This run's own directory under $TMPDIR (else /tmp), removed with all in it
// when the run ends, whether its tests pass or fail.
class TempDirectory : public testing::Environment {
 public:
  // Empty until SetUp has run, so temp_path and code_file work inside test bodies but not in
  // initializers of globals.
  static const std::string &path() { return path_; }

  void SetUp() override {
    std::string pattern = morvu_test::temp_directory_base() + "/morvu_dis_test.XXXXXX";
    // mkdtemp overwrites the six X characters in place, which is why it needs a writable buffer.
    // path_ is set only after it succeeds, so TearDown has nothing to remove after a failure.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << pattern << ": " << strerror(errno);
    path_ = pattern;
  }
  void TearDown() override {
    // With an error code argument remove_all reports failure instead of throwing, so a file that
    // cannot be deleted does not disturb the end of the run.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  static std::string path_;
};
std::string TempDirectory::path_;
// Registered during static initialization, because an environment must be known before the tests
// start. GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
testing::Environment *const temp_directory =
    testing::AddGlobalTestEnvironment(new TempDirectory);

std::string temp_path(const std::string &name) { return TempDirectory::path() + "/" + name; }

// A file that cannot be opened reads as an empty string rather than as an error.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so a child
  // started next sees the whole file. An existing file of that name is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The words that run a morvu-dis program with `args`, the emulator's first.
std::vector<std::string> dis_command(const std::string &program,
                                     const std::vector<std::string> &args) {
  std::vector<std::string> command;
  // The emulator setting is split at white space, so it may carry arguments of its own. If it
  // holds no words, the program itself becomes the first word and is run directly.
  std::istringstream emulator(MORVU_DIS_EMULATOR);
  for (std::string word; emulator >> word;) command.push_back(word);
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Runs a command with stdin from `input`, in `directory` when one is given.
Outcome run_command(std::vector<std::string> command, const std::string &input = "",
                    const std::string &directory = "") {
  // These pointers refer into the strings of `command`, which was taken by value so that they are
  // writable and private to this call. Adding to `command` after this point could leave them
  // dangling.
  std::vector<char *> argv;
  for (std::string &word : command) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  const std::string in_path = temp_path("stdin"), out_path = temp_path("stdout"),
                    err_path = temp_path("stderr");
  // Files rather than pipes carry the streams. The child can therefore write any amount of output
  // without blocking, and the parent can wait for its end first and read afterwards.
  write_file(in_path, input);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added. The three streams are opened relative to the
  // parent's directory before the child moves to its own, so this must stay last.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&files, directory.c_str());
  pid_t pid = 0;
  Outcome outcome;
  // A command without a slash, such as "sh", is looked up in PATH. A non-zero result means that
  // nothing was started, and the status keeps its -1.
  if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
    int wait_status = 0;
    // The output files are complete only once the child has ended, so this wait has to come before
    // they are read.
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  }
  posix_spawn_file_actions_destroy(&files);
  outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  return outcome;
}

Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                    const std::string &input = "") {
  return run_command(dis_command(program, args), input);
}

Outcome run_dis(const std::vector<std::string> &args, const std::string &input = "") {
  return run_program(MORVU_DIS_PATH, args, input);
}

// Host-order words as SPARC stores them (big-endian), or as they lie in memory.
std::string big_endian_bytes(const std::vector<uint32_t> &words) {
  // The shifts 24, 16, 8 and 0 pick the bytes from the top down, so 0x9de3bf50 becomes 9d e3 bf 50
  // whatever the host's own order.
  std::string bytes;
  for (uint32_t word : words)
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(word >> shift);
  return bytes;
}
std::string host_order_bytes(const std::vector<uint32_t> &words) {
  // On a little-endian host 0x9de3bf50 comes out as 50 bf e3 9d; on a big-endian host the result
  // equals that of big_endian_bytes.
  return std::string(reinterpret_cast<const char *>(words.data()), words.size() * 4);
}

std::string code_file(const std::string &name, const std::string &bytes) {
  const std::string path = temp_path(name);
  write_file(path, bytes);
  return path;
}

// Words with objdump's text for them at 0x10000, addresses as the plug-in
// prints them.
const std::vector<uint32_t> sample_words = {0x9de3bf50, 0x40000004, 0x01000000, 0x81c7e008,
                                            0x81e80000, 0x03000010, 0x82106123};
// Three lines depend on more than their own word. The call sits at 0x10004 and reaches four words
// on, 0x10004 + 16 = 0x10014. The address after "or" joins the 0x4000 that the sethi before it put
// in %g1 with 0x123. Moving or reordering the words changes these lines.
const std::string sample_text =
    "save  %sp, -176, %sp\n"
    "call  0x0000000000010014\n"
    "nop \n"
    "ret \n"
    "restore \n"
    "sethi  %hi(0x4000), %g1\n"
    "or  %g1, 0x123, %g1\t! 0x0000000000004123\n";

bool is_one_line(const std::string &text) {
  // The first newline must also be the last character. The test for emptiness is needed because
  // size() - 1 wraps to npos on an empty string, which is just what find returns there.
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST(MorvuDis, PrintsOneInstructionPerLineFromAFileOrStandardInput) {
  const std::string bytes = big_endian_bytes(sample_words);
  const std::string file = code_file("sample.bin", bytes);
  // Both runs finish before the loop body starts. The second feeds the same bytes through standard
  // input, which the argument "-" selects.
  for (const Outcome &outcome : {run_dis({"--start", "0x10000", file}),
                                 run_dis({"--start", "0x10000", "-"}, bytes)}) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, sample_text);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(MorvuDis, StartTakesHexOrDecimalUpToTheTopOfTheAddressSpace) {
  const std::string file = code_file("sample.bin", big_endian_bytes(sample_words));
  for (const char *start : {"65536", "0x10000", "0X10000", "0x0000000000010000"}) {
    const Outcome outcome = run_dis({"--start", start, file});
    EXPECT_EQ(outcome.status, 0) << start;
    EXPECT_EQ(outcome.out, sample_text) << start;
  }
  // The last word of the address space ends exactly at 2^64.
  const std::string nop = code_file("nop.bin", big_endian_bytes({0x01000000}));
  // At the second address start + 4 wraps to 0 in 64 bits, and the plug-in treats a range ending
  // at 0 as empty. Expecting "nop " here shows that the last word is still decoded; the first
  // address, one word lower, does not wrap.
  for (const char *start : {"0xfffffffffffffff8", "0xfffffffffffffffc"}) {
    const Outcome top = run_dis({"--start", start, nop});
    EXPECT_EQ(top.status, 0) << start;
    EXPECT_EQ(top.out, "nop \n") << start;
    EXPECT_EQ(top.err, "") << start;
  }
  // This is 2^64 - 1, the largest address that can be given. Only an empty file fits there among
  // whole-word inputs, and it must succeed without output.
  const Outcome empty = run_dis({"--start", "18446744073709551615", code_file("empty.bin", "")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
}

TEST(MorvuDis, HostByteOrderTakesTheWordsAsTheyLieInMemory) {
  const std::string file = code_file("host-order.bin", host_order_bytes(sample_words));
  const Outcome outcome = run_dis({"--byte-order", "host", "--start", "0x10000", file});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, sample_text);
  // Naming the big-endian order outright must give the same text as leaving the option out, as the
  // tests above do.
  const Outcome big = run_dis({"--byte-order", "big", "--start", "0x10000",
                               code_file("big.bin", big_endian_bytes(sample_words))});
  EXPECT_EQ(big.out, sample_text);
}

// libopcodes reads SPARClite big-endian whatever the host's order: those words
// must reach it as the file holds them, under every name libbfd takes for it.
TEST(MorvuDis, BigEndianFileDecodesAlikeForEveryMachineSpelling) {
  // The word is not the same read backwards: with its bytes reversed it is 0x50bfe39d, so a swap
  // too many or too few for one spelling changes the printed instruction.
  const std::string file = code_file("save.bin", big_endian_bytes({0x9de3bf50}));
  for (const char *options :
       {"mach=sparc:sparclite", "mach=SPARC:SPARCLITE", "mach=sparcsparclite",
        "mach=sparc:v9,mach=sparc:sparclite", "mach=sparc:sparclite_le",
        "mach=sparc:sparclite,mach=sparc", "mach=sparc:v8plus"}) {
    const Outcome outcome = run_dis({"--options", options, file});
    EXPECT_EQ(outcome.status, 0) << options;
    EXPECT_EQ(outcome.out, "save  %sp, -176, %sp\n") << options;
  }
}

TEST(MorvuDis, TrailingPartialWordStopsWithThePluginsMessageAndStatusOne) {
  const std::string file =
      code_file("partial.bin", big_endian_bytes({0x9de3bf50, 0x01000000}) + std::string("\x81\xc7", 2));
  // The file has ten bytes: two whole words and two bytes over. Decoding stops at 0x10000 + 8, the
  // address that both messages carry.
  const Outcome outcome = run_dis({"--start", "0x10000", file});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "save  %sp, -176, %sp\nnop \nAddress 0x0000000000010008 is out of bounds.\n");
  // The plug-in's message goes to standard output with the decoded text, while the program adds a
  // single line of its own on standard error.
  EXPECT_TRUE(is_one_line(outcome.err)) << outcome.err;
  EXPECT_NE(outcome.err.find("stopped early at 0x0000000000010008"), std::string::npos)
      << outcome.err;
}

TEST(MorvuDis, FailedSetUpIsAnEarlyStopEvenWithNothingToDecode) {
  // The second input is an empty file. Its range holds nothing to refuse, so status 1 can come
  // only from the failed set-up, and the stop address is the start itself.
  for (const std::string &bytes : {big_endian_bytes(sample_words), std::string()}) {
    const Outcome outcome =
        run_dis({"--options", "mach=bogus", "--start", "0x10000", code_file("code.bin", bytes)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "morvu: bad mach=bogus\n" + morvu_test::help_text);
    EXPECT_TRUE(is_one_line(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find("0x0000000000010000"), std::string::npos) << outcome.err;
  }
}

TEST(MorvuDis, OptionsReachThePlugin) {
  const std::string file = code_file("sample.bin", big_endian_bytes(sample_words));
  // Asking for help is not a failure: the help text comes first, then the whole file is decoded
  // and the status is 0.
  const Outcome help = run_dis({"--options", "help", "--start", "0x10000", file});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, morvu_test::help_text + sample_text);
  // "brz" is V9 only: objdump -m sparc calls the word "unknown".
  const std::string brz = code_file("brz.bin", big_endian_bytes({0x02c64007}));
  // The same word decoded with and without the option proves that the option changes the machine.
  // No start is given, so addresses count from 0 and the branch, seven words ahead, goes to 7 * 4
  // = 0x1c.
  EXPECT_EQ(run_dis({"--options", "mach=sparc", brz}).out, "unknown\n");
  EXPECT_EQ(run_dis({brz}).out, "brz,pn   %i1, 0x000000000000001c\n");
}

// The plug-in called directly with its own event printer on a stream.
std::string plugin_xml(uint64_t start, const std::string &host_order_code) {
  char *text = nullptr;
  size_t size = 0;
  // The buffer grows as the stream is written. `text` and `size` can be relied on only after a
  // flush or close, so the string is built after fclose, and the buffer must then be freed here.
  FILE *stream = open_memstream(&text, &size);
  // The null event callback selects the plug-in's default event printer. Events and instruction
  // text share one stream, which keeps them in order, and the final 1 asks for a newline after
  // each instruction.
  morvu_test::Plugin::load().decode_virtual(
      start, start + host_order_code.size(), host_order_code.data(), host_order_code.size(),
      nullptr, stream, reinterpret_cast<printf_callback_t>(&fprintf), stream, nullptr, 1);
  fclose(stream);
  std::string xml(text, size);
  free(text);
  return xml;
}

TEST(MorvuDis, XmlIsThePluginsOwnPrinterOnStandardOutput) {
  const std::string tail("\x81\xc7", 2);  // a partial word stays as it is
  struct Case {
    std::string big_endian, host_order;
    int status;
  } cases[] = {
      {big_endian_bytes(sample_words), host_order_bytes(sample_words), 0},
      {big_endian_bytes(sample_words) + tail, host_order_bytes(sample_words) + tail, 1},
  };
  for (const Case &c : cases) {
    // The program gets the big-endian file and the direct call the host-order bytes, so equal
    // output also shows that the program put the words into the order the plug-in reads.
    const Outcome outcome = run_dis({"--xml", "--start", "0x10000", code_file("x.bin", c.big_endian)});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, plugin_xml(0x10000, c.host_order));
    // The comparison above would also hold if both sides were wrong in the same way; this literal
    // line pins down the actual markup.
    EXPECT_NE(outcome.out.find("<dis:insn>save  %sp, -176, %sp</dis:insn>\n"), std::string::npos)
        << outcome.out;
  }
}

TEST(MorvuDis, EventsTraceEveryEventWithItsArgumentAmidTheText) {
  const std::string file = code_file("call.bin", big_endian_bytes({0x40000004, 0x01000000}));
  // The call at 0x10000 reaches four words on, to 0x10010. An opening event carries the
  // instruction's own address and a closing event the address after it, so "/insn" for the call
  // shows 0x10004.
  const Outcome outcome = run_dis({"--events", "--start", "0x10000", file});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "event: \"insns\" 0x0000000000010000\n"
            "event: \"mach name='%s'\" \"sparc:v9b\"\n"
            "event: \"insn\" 0x0000000000010000\n"
            "call  \n"
            "event: \"addr/\" 0x0000000000010010\n"
            "0x0000000000010010\n"
            "event: \"/insn type='jsr' delay='1'\" 0x0000000000010004\n"
            "event: \"insn\" 0x0000000000010004\n"
            "nop \n"
            "event: \"/insn\" 0x0000000000010008\n");
  // A single byte is less than one word, so the first instruction is refused at address 0 and the
  // closing "/insns" event carries that same address.
  const Outcome failed = run_dis({"--events", code_file("odd.bin", "\x01")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("Address 0x0000000000000000 is out of bounds.\n"
                            "event: \"/insns\" 0x0000000000000000\n"),
            std::string::npos)
      << failed.out;
}

// Returns the address traced with the first event of exactly this text, or 0 if there is none. The
// closing quote in the key keeps "insn" from matching "insns", and the 16 digits read fill 64 bits
// exactly.
uint64_t traced_argument(const std::string &trace, const std::string &event) {
  const std::string key = "event: \"" + event + "\" 0x";
  const size_t at = trace.find(key);
  return at == std::string::npos ? 0 : std::stoull(trace.substr(at + key.size(), 16), nullptr, 16);
}

TEST(MorvuDis, InPlaceDecodesAtTheHostsOwnAddresses) {
  // Without addresses in the text, in place prints what the virtual call prints.
  const std::vector<uint32_t> plain = {0x9de3bf50, 0x01000000, 0x81c7e008, 0x81e80000};
  const Outcome outcome = run_dis({"--in-place", code_file("plain.bin", big_endian_bytes(plain))});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "save  %sp, -176, %sp\nnop \nret \nrestore \n");

  // A call's target is 16 bytes past the host's copy of the code.
  const Outcome traced = run_dis({"--in-place", "--events", code_file("call.bin", big_endian_bytes({0x40000004}))});
  EXPECT_EQ(traced.status, 0);
  // The host's address differs from run to run, so the other addresses are checked as distances
  // from the one in the opening event. The test against 0 rules out a trace in which that event
  // was not found.
  const uint64_t where = traced_argument(traced.out, "insns");
  EXPECT_NE(where, 0u);
  EXPECT_EQ(traced_argument(traced.out, "addr/"), where + 16) << traced.out;
  EXPECT_EQ(traced_argument(traced.out, "/insn type='jsr' delay='1'"), where + 4) << traced.out;

  const Outcome partial = run_dis({"--in-place", code_file("partial.bin", big_endian_bytes({0x01000000}) + "\x01")});
  EXPECT_EQ(partial.status, 1);
  // The address after this prefix cannot be known beforehand, so only the beginning of the output
  // is compared.
  EXPECT_EQ(partial.out.rfind("nop \nAddress 0x", 0), 0u) << partial.out;
  EXPECT_TRUE(is_one_line(partial.err)) << partial.err;
}

TEST(MorvuDis, DoubleDashEndsTheOptions) {
  // Relative names, from the directory that holds them.
  const std::string file = code_file("-x", big_endian_bytes(sample_words));
  const std::string directory = file.substr(0, file.rfind('/'));
  // The bare name "-x" is what makes this case: with a directory in front it would no longer look
  // like an option. Hence the child runs in the file's directory, from which the program's path
  // must resolve as well.
  const std::string name = file.substr(file.rfind('/') + 1);
  const Outcome outcome =
      run_command(dis_command(MORVU_DIS_PATH, {"--start", "0x10000", "--", name}), "", directory);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, sample_text);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--", "--help"}, "cannot read '--help'"},
      {{"--", name, "--"}, "one input file only, got '" + name + "' and '--'"},
      {{name}, "unknown option '" + name + "'"},
  };
  // The first "--" turns "--help" into a file name and a later "--" into an ordinary second
  // operand. Without it the file's name is refused as an option.
  for (const Case &c : cases) {
    const Outcome refused = run_command(dis_command(MORVU_DIS_PATH, c.args), "", directory);
    EXPECT_EQ(refused.status, 2) << c.message;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
}

// Each "$ build/morvu-dis ..." line of the README's main job, with the lines
// shown after it as its output.
struct ShownRun {
  std::vector<std::string> args;
  std::string out;
};

// Collects runs line by line. A prompt line opens a run, and the indented lines below it become
// its output until a line without the indent, or another "$ " command, ends it; text after that is
// ignored until the next prompt.
std::vector<ShownRun> readme_runs(const std::string &readme, const std::string &build_dir) {
  const std::string indent = "    ", prompt = indent + "$ build/morvu-dis ";
  std::vector<ShownRun> runs;
  bool in_output = false;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prompt, 0) == 0) {
      runs.emplace_back();
      std::istringstream words(line.substr(prompt.size()));
      // Arguments are split at white space only, so shell quoting has no effect. A word starting
      // with "build/" is moved to the real build directory: with "/b" as that directory,
      // "build/x.bin" becomes "/b/x.bin", since substr(5) keeps the slash.
      for (std::string word; words >> word;)
        runs.back().args.push_back(word.rfind("build/", 0) == 0 ? build_dir + word.substr(5) : word);
      in_output = true;
    } else if (in_output && line.rfind(indent, 0) == 0 && line.rfind(indent + "$ ", 0) != 0) {
      // Only the indent is cut off. Trailing blanks stay, and they matter because the text for a
      // nop ends in one.
      runs.back().out += line.substr(indent.size()) + "\n";
    } else {
      in_output = false;
    }
  }
  return runs;
}

TEST(MorvuDis, MainJobPrintsWhatTheReadmeShows) {
#ifndef MORVU_README_PATH
  GTEST_SKIP() << "no SPARC sample in this build (sparc64-linux-gnu-as or -objcopy missing)";
#else
  const std::vector<ShownRun> runs = readme_runs(read_file(MORVU_README_PATH), MORVU_BUILD_DIR);
  // Without this check a README whose examples changed form would yield no runs, and the loop
  // below would pass without testing anything.
  ASSERT_FALSE(runs.empty()) << "no \"$ build/morvu-dis\" line in " MORVU_README_PATH;
  for (const ShownRun &run : runs) {
    std::string shown;
    for (const std::string &arg : run.args) shown += " " + arg;
    const Outcome outcome = run_dis(run.args);
    EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
    EXPECT_EQ(outcome.out, run.out) << shown;
  }
#endif
}

TEST(MorvuDis, HelpAndVersion) {
  const Outcome help = run_dis({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the beginning of the usage text is fixed, so the rest can change without touching this
  // test.
  EXPECT_EQ(help.out.rfind("usage: morvu-dis [--plugin PATH]", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = run_dis({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "morvu-dis " MORVU_VERSION "\n");
}

TEST(MorvuDis, UsageAndInputErrorsExitTwoWithOneLineNamingTheFault) {
  const std::string file = code_file("sample.bin", big_endian_bytes(sample_words));
  const std::string missing = temp_path("no-such-file");
  const std::string directory = TempDirectory::path();
  // The start values include both sides of a limit. 0x10000000000000000 and 18446744073709551616
  // are both 2^64, one past the largest address. The 28-byte sample does not fit in the 16 bytes
  // left from 0xfffffffffffffff0, and five bytes miss by one where only four remain.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no input file"},
      {{"--bogus", file}, "unknown option '--bogus'"},
      {{file, file}, "one input file only"},
      {{file, "--start"}, "--start needs a value"},
      {{"--start", "", file}, "bad --start ''"},
      {{"--start", "0x", file}, "bad --start '0x'"},
      {{"--start", "0xzz", file}, "bad --start '0xzz'"},
      {{"--start", "12abc", file}, "bad --start '12abc'"},
      {{"--start", "-1", file}, "bad --start '-1'"},
      {{"--start", " 1", file}, "bad --start ' 1'"},
      {{"--start", "0x10000000000000000", file}, "bad --start '0x10000000000000000'"},
      {{"--start", "18446744073709551616", file}, "bad --start '18446744073709551616'"},
      {{"--start", "0xfffffffffffffff0", file}, "runs past the end of the address space"},
      {{"--start", "0xfffffffffffffffc", code_file("five.bin", std::string(5, '\1'))},
       "runs past the end of the address space"},
      {{"--byte-order", "little", file}, "bad --byte-order 'little'"},
      {{"--xml", "--events", file}, "--xml and --events exclude each other"},
      {{"--in-place", "--start", "0", file}, "--start does not apply to --in-place"},
      {{"--in-place", "--xml", file}, "--xml cannot be combined with --in-place"},
      {{missing}, "cannot read '" + missing + "': No such file or directory"},
      {{directory}, "cannot read '" + directory + "'"},
      {{"--plugin", "/nonexistent/morvu-sparcv9.so", file},
       "cannot load module '/nonexistent/morvu-sparcv9.so'"},
      {{"--plugin", MORVU_FAKE_WITHOUT_WORD, file}, "has no decode_func_virtual_address"},
      {{"--plugin", MORVU_FAKE_WRONG_WORD, file},
       "decode_func_virtual_address does not hold the address of decode_instructions_virtual"},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &arg : c.args) shown += " '" + arg + "'";
    const Outcome outcome = run_dis(c.args);
    // Status 2 marks a call that could not be carried out, as opposed to 1 for decoding that
    // stopped early. Standard output must stay empty, so the fault has to be found before anything
    // is printed.
    EXPECT_EQ(outcome.status, 2) << shown;
    EXPECT_EQ(outcome.out, "") << shown;
    EXPECT_TRUE(is_one_line(outcome.err)) << shown << ": " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("morvu-dis: ", 0), 0u) << shown << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << shown << ": " << outcome.err;
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The nested test is deliberate: a compiler without __has_feature could not parse the inner
// condition if both stood on one line.
#define MORVU_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVU_ASAN 1
#endif

TEST(MorvuDis, InputTooLargeToHoldExitsTwoWithOneLine) {
#if defined(MORVU_ASAN)
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
  // A sparse regular file is sized up front; /dev/zero grows without end.
  // 600 MB leave room for qemu-sparc64's own code buffer under emulation.
  const std::string sparse = code_file("sparse.bin", "");
  // Extends the empty file to 4 GiB, far above the limit set below, while a file system with
  // sparse files stores no data for it.
  ASSERT_EQ(truncate(sparse.c_str(), off_t{1} << 32), 0);
  for (const std::string &input : {sparse, std::string("/dev/zero")}) {
    // ulimit counts in units of 1024 bytes. The second "sh" fills $0, so "$@" begins with the
    // words appended below, and exec lets the program replace the shell, which makes the status
    // seen here its own.
    std::vector<std::string> command = {"sh", "-c", "ulimit -v 600000 && exec \"$@\"", "sh"};
    for (std::string &word : dis_command(MORVU_DIS_PATH, {input})) command.push_back(word);
    const Outcome outcome = run_command(command);
    EXPECT_EQ(outcome.status, 2) << input;
    EXPECT_EQ(outcome.out, "") << input;
    EXPECT_TRUE(is_one_line(outcome.err)) << input << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("'" + input + "' is too large to hold in memory"), std::string::npos)
        << outcome.err;
  }
}

TEST(MorvuDis, LoadsTheModuleFromBesideItsOwnExecutable) {
  // A copy of the program in a directory without the module finds none there.
  const std::string directory = temp_path("lonely");
  mkdir(directory.c_str(), 0700);
  const std::string copy = directory + "/morvu-dis";
  write_file(copy, read_file(MORVU_DIS_PATH));
  // Copying through read_file and write_file carries over the bytes but not the file mode, so the
  // copy could not be run without this.
  chmod(copy.c_str(), 0700);
  const Outcome outcome = run_program(copy, {code_file("sample.bin", big_endian_bytes(sample_words))});
  EXPECT_EQ(outcome.status, 2);
  // The directory in the message is that of the copy, which shows that the default module path
  // follows the running executable rather than the build or working directory.
  EXPECT_NE(outcome.err.find("cannot load module '" + directory + "/morvu-sparcv9.so'"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
