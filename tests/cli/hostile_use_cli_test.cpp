// Runs the built flexscale-cli where a careless tool would lose a file, hang or mislead: outputs that
// are inputs, folders that forbid a safe replacement, pipes given as pictures, signals during a save,
// sizes beyond memory, damaged files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/jpeg_fixtures.h"

// The process environment, handed on unchanged to the spawned tool by posix_spawn.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Outcome of one run: exit_code stays -1 unless the tool exited normally, and signal stays 0
// unless it was ended by one.
struct Finished {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;
  std::string err;
};

// One run of the tool, its output in files of `dir`; killed (and reported as such) when it outlives
// `limit`, so that a hang fails the test instead of stalling the suite.
class Running {
 public:
  // Spawns the tool at once with stdout and stderr sent to files in `dir`, truncated on each run.
  // argv points into `words`, which posix_spawn reads before this constructor returns. pid_
  // becomes -1 when the spawn fails.
  Running(const ScratchDir& dir, const std::vector<std::string>& args) : err_path_(dir.File("stderr.txt")) {
    std::vector<std::string> words = {FLEXSCALE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string out_path = dir.File("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps a process still running, e.g. after an assertion returned early or Wait timed
  // out, so no child outlives the test.
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // Waits until `condition` holds or the process ends; true when the condition was seen first.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    // Polls instead of blocking, so the time limit and the condition are both checked between
    // looks at the child.
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
      if (condition()) return true;
      // Reaping here stores the status for Wait and sets pid_ to -1, which tells Wait and the
      // destructor the child is gone.
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      // Short sleeps keep the loop from spinning; a condition that holds only briefly can still be
      // missed between two looks.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Time ran out with the child still running and the condition never seen.
    return false;
  }

  Finished Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    Finished finished;
    if (pid_ > 0) {
      // A condition that is never true turns WaitFor into a plain wait bounded by `limit`.
      WaitFor([] { return false; }, limit);
      if (pid_ > 0) {
        ADD_FAILURE() << "still running after " << limit.count() << " s";
        // Returns a default Finished (not exited, exit code -1) and leaves the kill to the
        // destructor.
        return finished;
      }
    }
    finished.exited = WIFEXITED(status_);
    finished.exit_code = finished.exited ? WEXITSTATUS(status_) : -1;
    finished.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    // Reads stderr only after the child has ended, so the text is complete.
    finished.err = AsText(ReadWholeFile(err_path_));
    return finished;
  }

 private:
  static std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
  std::string err_path_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// Runs the tool to its end with the default 20 s limit; the temporary Running kills it if that
// limit is passed.
Finished RunCli(const ScratchDir& dir, const std::vector<std::string>& args) {
  return Running(dir, args).Wait();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted, so listings taken before and after a run compare equal whatever order the directory
  // returns.
  std::sort(names.begin(), names.end());
  return names;
}

// Finds the tool's temporary file by the ".saving-" part of its name; the signal test polls this
// to send SIGTERM mid-save.
bool HasSavingFile(const std::string& folder) {
  for (const std::string& name : Entries(folder))
    if (name.find(".saving-") != std::string::npos) return true;
  return false;
}

// ---- nothing lost ------------------------------------------------------------------------------

enum class Setup { None, HardLink, SymbolicLink, LockedFolder, ReadOnlyOutput };
// One refusal scenario: the setup builds the files, `words` is the command, and `message` is a
// text that must appear in stderr.
struct LossCase {
  const char* name;
  Setup setup;
  // Words of the command; "IN" is the picture, "OUT" the file that must stay as it was.
  std::vector<std::string> words;
  const char* message;
};

class NoLoss : public testing::TestWithParam<LossCase> {};

// Every refused command exits 1, says why, and leaves every file byte for byte as it was.
TEST_P(NoLoss, RefusesAndKeepsEveryFile) {
  const LossCase& c = GetParam();
  ScratchDir dir;
  std::string folder = dir.File("pictures");
  std::filesystem::create_directory(folder);
  std::string in = dir.Write("pictures/x.jpg", MakeJpeg({.width = 24, .height = 16}));
  // With Setup::None the output is the input itself.
  std::string out = in;
  if (c.setup == Setup::HardLink || c.setup == Setup::SymbolicLink) {
    out = folder + "/other.bmp";
    if (c.setup == Setup::HardLink) std::filesystem::create_hard_link(in, out);
    else std::filesystem::create_symlink(in, out);
  }
  // The old output holds 8 bytes. The 0555 mode goes on the folder for LockedFolder, so no file
  // can be created beside it, and on the file for ReadOnlyOutput.
  if (c.setup == Setup::LockedFolder || c.setup == Setup::ReadOnlyOutput) {
    out = dir.Write("pictures/old.bmp", {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'});
    ASSERT_EQ(chmod((c.setup == Setup::LockedFolder ? folder : out).c_str(), 0555), 0);
  }
  std::vector<std::string> args;
  // "./OUT" names the same file by another string, e.g. .../pictures/./x.jpg, so a plain string
  // comparison cannot spot that output and input are one file.
  for (const std::string& word : c.words)
    args.push_back(word == "IN" ? in : word == "OUT" ? out : word == "./OUT" ? folder + "/./" +
                   std::filesystem::path(out).filename().string() : word);
  // Snapshot taken before the run, so the checks below prove byte-for-byte that nothing changed.
  const std::vector<uint8_t> in_bytes = ReadWholeFile(in), out_bytes = ReadWholeFile(out);
  const std::vector<std::string> entries = Entries(folder);

  Finished result = RunCli(dir, args);
  // Restores write permission before the checks so the scratch folder can be changed and removed
  // again, even when a check fails.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(ReadWholeFile(in), in_bytes);
  EXPECT_EQ(ReadWholeFile(out), out_bytes);
  // An equal listing shows that no temporary or half-written file was left behind.
  EXPECT_EQ(Entries(folder), entries);
}

// Each case's `name` becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoLoss,
    testing::Values(
        LossCase{"ConvertOntoItself", Setup::None, {"convert", "IN", "OUT"}, "is the input"},
        LossCase{"ConvertOntoItselfByAnotherPath", Setup::None, {"convert", "IN", "./OUT"}, "is the input"},
        LossCase{"ConvertOntoAHardLink", Setup::HardLink, {"convert", "IN", "OUT"}, "is the input"},
        LossCase{"ConvertOntoASymbolicLink", Setup::SymbolicLink, {"convert", "IN", "OUT", "--size", "4x4"},
                 "is the input"},
        LossCase{"SealOntoItself", Setup::None, {"seal", "IN", "./OUT", "--key", "k"}, "is the input"},
        LossCase{"SealOntoALink", Setup::SymbolicLink, {"seal", "IN", "OUT", "--key", "k"}, "is the input"},
        LossCase{"ConvertInALockedFolder", Setup::LockedFolder, {"convert", "IN", "OUT"},
                 "safely: its folder is not writable"},
        LossCase{"SealInALockedFolder", Setup::LockedFolder, {"seal", "IN", "OUT", "--key", "k"},
                 "safely: its folder is not writable"},
        LossCase{"ConvertOverAReadOnlyFile", Setup::ReadOnlyOutput, {"convert", "IN", "OUT"},
                 "Permission denied"},
        LossCase{"SealOverAReadOnlyFile", Setup::ReadOnlyOutput, {"seal", "IN", "OUT", "--key", "k"},
                 "Permission denied"}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// Writes to /dev/full fail with ENOSPC, so the message must carry the system's reason text after
// the path.
TEST(NoLossReasons, WriteFailuresGiveTheSystemsReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir dir;
  std::string in = dir.Write("x.jpg", MakeJpeg({.width = 24, .height = 16}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", in, "/dev/full"}, {"seal", in, "/dev/full", "--key", "k"}}) {
    Finished result = RunCli(dir, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << result.err;
  }
}

// Sealing goes through the same replacement: the sealed file replaces an old one whole and opens.
TEST(NoLossReasons, SealReplacesAnOldOutputWhole) {
  ScratchDir dir;
  std::string in = dir.Write("x.jpg", MakeJpeg({.width = 24, .height = 16}));
  std::string out = dir.Write("sealed.jpg", std::vector<uint8_t>(100000, 'x'));
  ASSERT_EQ(RunCli(dir, {"seal", in, out, "--key", "k"}).exit_code, 0);
  // Exactly the input plus 40 bytes: nothing of the 100000-byte old file is left, as it would be
  // after an overwrite in place.
  EXPECT_EQ(ReadWholeFile(out).size(), ReadWholeFile(in).size() + 40);
  // Reading the file back with the same key shows the replacement holds a whole sealed file.
  EXPECT_EQ(RunCli(dir, {"info", out, "--key", "k"}).exit_code, 0);
}

// ---- nothing stuck -----------------------------------------------------------------------------

// A pipe with no writer never ends an open: every command refuses it at once with 119.
TEST(NothingStuck, PipesAreRefusedAtOnce) {
  ScratchDir dir;
  std::string pipe = dir.File("p.jpg");
  // Opening a FIFO for reading blocks until a writer appears; none ever does, so a tool that
  // opened it would hang until RunCli's 20 s limit failed the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string good = dir.Write("good.jpg", MakeJpeg({.width = 8, .height = 8}));
  struct Case { std::vector<std::string> args; const char* message; };
  const Case cases[] = {
      {{"info", pipe}, "status 119"},
      {{"convert", pipe, dir.File("o.bmp")}, "status 119"},
      {{"convert", good, pipe, "--out-dir", dir.File("batch")}, "1 of 2 files failed"},
      {{"seal", pipe, dir.File("s.jpg"), "--key", "k"}, "not a regular file"},
  };
  for (const Case& c : cases) {
    Finished result = RunCli(dir, c.args);
    EXPECT_EQ(result.exit_code, 1) << c.args[0];
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // In the batch case the good input is still converted even though the pipe beside it failed.
  EXPECT_TRUE(std::filesystem::exists(dir.File("batch/good.bmp")));
}

// ---- messages that tell the truth --------------------------------------------------------------

// Refused before anything is allocated: the answer comes at once, whatever memory the machine has.
TEST(Messages, TargetSizeOverTheMemoryLimitIsRefused) {
  ScratchDir dir;
  std::string in = dir.Write("x.jpg", MakeJpeg({.width = 8, .height = 8}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", in, dir.File("o.bmp"), "--size", "27000x27000"},
           {"convert", in, "--out-dir", dir.File("batch"), "--size", "100000x100000"}}) {
    // 27000 × 27000 is 729,000,000 pixels; both sizes must be refused with the same message.
    Finished result = RunCli(dir, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("result does not fit the picture memory limit"), std::string::npos)
        << result.err;
  }
  // The refusal comes before any output file is created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.bmp")));
}

// A size within the limit that the machine cannot give (here: an address space of 400 MB).
TEST(Messages, WarpOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps shadow memory that the address-space limit would take away";
#endif
  ScratchDir dir;
  std::string in = dir.Write("x.jpg", MakeJpeg({.width = 8, .height = 8}));
  // ulimit -v counts kilobytes, so 400000 caps the address space at about 400 MB. 16000 × 16000 is
  // 256,000,000 pixels, within the limit but too large for that space. exec makes the shell's
  // status the tool's own.
  std::string command = std::string("ulimit -v 400000; exec ") + FLEXSCALE_CLI_PATH + " convert " + in +
                        " " + dir.File("o.bmp") + " --size 16000x16000 2>" + dir.File("err.txt");
  int status = std::system(command.c_str());
  // On POSIX std::system returns a wait status, so the W macros apply.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<uint8_t> err = ReadWholeFile(dir.File("err.txt"));
  EXPECT_NE(std::string(err.begin(), err.end()).find("not enough memory for a 16000 x 16000 result"),
            std::string::npos);
}

TEST(Messages, DamagedFileLoadsWithWarningsSaid) {
  ScratchDir dir;
  std::vector<uint8_t> jpeg = MakeJpeg({.width = 64, .height = 64, .noise = true});
  // Keeping only the first half leaves a file that still loads, with warnings.
  jpeg.resize(jpeg.size() / 2);
  std::string cut = dir.Write("cut.jpg", jpeg);
  Finished converted = RunCli(dir, {"convert", cut, dir.File("o.bmp")});
  EXPECT_EQ(converted.exit_code, 0);
  EXPECT_NE(converted.err.find(cut + ": loaded with "), std::string::npos) << converted.err;
  EXPECT_NE(converted.err.find(" warning"), std::string::npos) << converted.err;
  EXPECT_NE(converted.err.find(" (damaged or cut short)"), std::string::npos) << converted.err;

  std::string clean = dir.Write("clean.jpg", MakeJpeg({.width = 8, .height = 8}));
  // A clean load must write nothing at all to stderr.
  EXPECT_EQ(RunCli(dir, {"convert", clean, dir.File("c.bmp")}).err, "");
  EXPECT_EQ(RunCli(dir, {"info", clean}).exit_code, 0);
  // stdout.txt is truncated by each run, so it holds the output of the info run just before.
  std::vector<uint8_t> out = ReadWholeFile(dir.File("stdout.txt"));
  EXPECT_NE(std::string(out.begin(), out.end()).find("\"warnings\":0,"), std::string::npos);
}

// ---- signals -----------------------------------------------------------------------------------

struct SignalCase { const char* name; bool batch; };
class SignalDuringSave : public testing::TestWithParam<SignalCase> {};

// SIGTERM arrives while a large picture is being written: the process ends by the signal, the old
// output is as it was and no temporary file is left.
TEST_P(SignalDuringSave, LeavesNoTemporaryFile) {
  ScratchDir dir;
  // The 16 × 16 input is enlarged to 14000 × 14000 (196,000,000 pixels), so the save lasts long
  // enough for the temporary file to be seen.
  std::string in = dir.Write("small.jpg", MakeJpeg({.width = 16, .height = 16}));
  std::string out_folder = dir.File("out");
  std::filesystem::create_directory(out_folder);
  std::string out = dir.Write("out/small.bmp", {'o', 'l', 'd'});
  std::vector<std::string> args = {"convert", in, out, "--size", "14000x14000"};
  // In batch mode the output name comes from the input, so out/small.bmp is again the file being
  // replaced.
  if (GetParam().batch) args = {"convert", in, "--out-dir", out_folder, "--size", "14000x14000"};
  Running running(dir, args);
  ASSERT_GT(running.pid(), 0);
  // Waits up to 60 s for a ".saving-" file in the output folder; false means the process ended
  // before one was seen.
  ASSERT_TRUE(running.WaitFor([&] { return HasSavingFile(out_folder); }, std::chrono::seconds(60)))
      << "the save ended before it was seen";
  kill(running.pid(), SIGTERM);
  Finished result = running.Wait();
  // A signal status, rather than an exit code, shows the process ended by SIGTERM.
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  // Only the old file may remain; any temporary file must be gone.
  EXPECT_EQ(Entries(out_folder), std::vector<std::string>{"small.bmp"});
  EXPECT_EQ(ReadWholeFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Runs the same scenario for a single conversion and for a batch into a folder.
INSTANTIATE_TEST_SUITE_P(Commands, SignalDuringSave,
                         testing::Values(SignalCase{"Convert", false}, SignalCase{"Batch", true}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

}  // namespace
