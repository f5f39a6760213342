/*
 * Tests the safe-file calls: safe_file_begin opens a separate file in the target's folder,
 * safe_file_commit puts its content in place of the target, and safe_file_abandon removes it and
 * leaves the target as it was. Each test runs in a fresh temporary folder holding target.bin with
 * "old content", and checks the folder's entries to show no temporary file is left behind.
 * Failures return 0 and put a readable reason in safe.failure. Devices are written in place with
 * no temporary file, and a process killed by a signal during a save must remove its pending file
 * and still end by that signal.
 */
#include "platform/safe_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Only names are collected, enough to show whether a temporary file was left.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class SafeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safe-file-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the path is passed as writable characters.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    target = folder / "target.bin";
    std::ofstream(target) << "old content";
  }
  void TearDown() override {
    // Write permission is restored first, since one test makes the folder read-only and remove_all
    // could then fail.
    chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
  fs::path folder, target;
};

// Until the commit the target holds its old content; after it, the new one; never anything between.
TEST_F(SafeFileTest, CommitReplacesWhollyAndAbandonLeavesTheOldFile) {
  SafeFile safe;
  ASSERT_EQ(safe_file_begin(safe, target.c_str()), 1) << safe.failure;
  std::fputs("half", safe.file);
  std::fflush(safe.file);
  EXPECT_EQ(ReadText(target), "old content");
  // Two entries: the target and the pending file, which has its own name beside it.
  EXPECT_EQ(Entries(folder).size(), 2u);
  safe_file_abandon(safe);
  EXPECT_EQ(ReadText(target), "old content");
  EXPECT_EQ(Entries(folder), std::set<std::string>{"target.bin"});

  ASSERT_EQ(safe_file_begin(safe, target.c_str()), 1) << safe.failure;
  std::fputs("new content", safe.file);
  ASSERT_EQ(safe_file_commit(safe), 1) << safe.failure;
  EXPECT_EQ(ReadText(target), "new content");
  EXPECT_EQ(Entries(folder), std::set<std::string>{"target.bin"});
}

TEST_F(SafeFileTest, RefusalsSayWhyAndCreateNothing) {
  SafeFile safe;
  // With the folder read-only, an existing target is refused for the folder and a new file for the
  // open error.
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(safe_file_begin(safe, target.c_str()), 0);
  EXPECT_EQ(safe.failure, "cannot replace " + target.string() + " safely: its folder is not writable");
  std::string fresh = (folder / "fresh.bin").string();
  EXPECT_EQ(safe_file_begin(safe, fresh.c_str()), 0);
  EXPECT_EQ(safe.failure, "cannot write " + fresh + ": Permission denied");
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

  std::string missing = (folder / "missing" / "x.bin").string();
  EXPECT_EQ(safe_file_begin(safe, missing.c_str()), 0);
  EXPECT_EQ(safe.failure, "cannot write " + missing + ": No such file or directory");
  // A path naming a folder is refused with its own reason.
  EXPECT_EQ(safe_file_begin(safe, folder.c_str()), 0);
  EXPECT_EQ(safe.failure, "cannot write " + folder.string() + ": it is a folder");
  EXPECT_EQ(Entries(folder), std::set<std::string>{"target.bin"});
  EXPECT_EQ(ReadText(target), "old content");
}

// A device has no content to lose and cannot be renamed over: it is written in place.
TEST_F(SafeFileTest, DeviceIsWrittenInPlace) {
  SafeFile safe;
  ASSERT_EQ(safe_file_begin(safe, "/dev/null"), 1) << safe.failure;
  // No temporary name is used for a device.
  EXPECT_TRUE(safe.temporary.empty());
  std::fputs("gone", safe.file);
  EXPECT_EQ(safe_file_commit(safe), 1) << safe.failure;
  if (!fs::exists("/dev/full")) return;
  ASSERT_EQ(safe_file_begin(safe, "/dev/full"), 1) << safe.failure;
  std::fputs("no room", safe.file);
  // The failed write shows only at commit, which must report it.
  EXPECT_EQ(safe_file_commit(safe), 0);
  EXPECT_EQ(safe.failure, "cannot write /dev/full: No space left on device");
}

class SafeFileSignal : public SafeFileTest, public testing::WithParamInterface<int> {};

// A process ended by the signal mid-save removes its temporary file and still ends by that signal.
TEST_P(SafeFileSignal, RemovesThePendingFileAndEndsAsAsked) {
  int signal_number = GetParam();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child's exit codes 3 and 4 mark a failed begin or a signal that did not end it.
  if (child == 0) {
    SafeFile safe;
    if (!safe_file_begin(safe, target.c_str())) _exit(3);
    std::fputs("half", safe.file);
    std::fflush(safe.file);
    kill(getpid(), signal_number);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A normal exit here means the signal did not end the child.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_EQ(Entries(folder), std::set<std::string>{"target.bin"});
  EXPECT_EQ(ReadText(target), "old content");
}

// Each of SIGINT, SIGTERM and SIGHUP must trigger the cleanup.
INSTANTIATE_TEST_SUITE_P(Signals, SafeFileSignal, testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
