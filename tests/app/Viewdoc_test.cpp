/*
 * Checks FindAndOpenDoc and JoinDocPath. FindAndOpenDoc looks for the named page as .html and .htm
 * in the start directory, the current directory, beside the executable and, for a program in a bin
 * folder, under share/doc. The first regular file it finds is handed to the desktop as a shell
 * request, and finding none shows one error message unless quiet. The fixture builds the folders
 * in a temporary directory, moves into one of them and overrides the executable path.
 * RecordingDesktop collects the requests and messages the tests read.
 */
#include "app/Viewdoc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "tests/app/AppTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Three folders: the start directory, the current directory at the time of the help click, and the
// program's own folder (its executable path is replaced).
class DocumentationSearch : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char pattern[] = "/tmp/viewdoc_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* folder : {"start", "current", "program"}) fs::create_directory(root_ / folder);
    previous_directory_ = fs::current_path();
    // The search runs from inside current, so a file found there can be named relatively.
    fs::current_path(root_ / "current");
    // The search derives the program folder from this path.
    SetExecutablePathForTesting((root_ / "program" / "flexscale").c_str());
  }
  void TearDown() override {
    // The override is cleared and the working directory restored before the tree is removed, so no
    // later test runs inside a deleted directory.
    SetExecutablePathForTesting(nullptr);
    fs::current_path(previous_directory_);
    fs::remove_all(root_);
  }
  // Any content will do; the search only looks for a regular file of that name.
  void Touch(const std::string& relative) { std::ofstream(root_ / relative) << "<html></html>"; }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  // quiet is passed through unchanged, so the default of 0 lets a failed search show its message.
  int Find(int quiet = 0) {
    return FindAndOpenDoc("flexscale", Path("start").c_str(), quiet);
  }

  fs::path root_;
  fs::path previous_directory_;
  RecordingDesktop desktop_;
};

TEST_F(DocumentationSearch, HtmlBeforeHtmInTheStartDirectory) {
  Touch("start/flexscale.html");
  Touch("start/flexscale.htm");
  EXPECT_EQ(Find(), 1);
  // Only the .html file is requested; the .htm beside it is not opened as well.
  EXPECT_EQ(desktop_.shell_requests, QStringList{QString::fromStdString(Path("start/flexscale.html"))});
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(DocumentationSearch, StartDirectoryHtmBeatsTheProgramFolder) {
  Touch("start/flexscale.htm");
  Touch("program/flexscale.html");
  // The folder decides before the extension: .htm in the start directory wins over .html beside
  // the program.
  EXPECT_EQ(Find(), 1);
  EXPECT_EQ(desktop_.shell_requests, QStringList{QString::fromStdString(Path("start/flexscale.htm"))});
}

TEST_F(DocumentationSearch, AFolderOfThatNameIsNotTheDocumentation) {
  // A directory with the page's name is passed over, so the search goes on to the current
  // directory.
  fs::create_directory(root_ / "start" / "flexscale.html");
  Touch("current/flexscale.htm");
  EXPECT_EQ(Find(), 1);
  // Found in the current directory, so it is named as a bare relative name.
  EXPECT_EQ(desktop_.shell_requests, QStringList{QStringLiteral("flexscale.htm")});
}

TEST_F(DocumentationSearch, FallsBackToTheProgramFolder) {
  Touch("program/flexscale.htm");
  EXPECT_EQ(Find(), 1);
  EXPECT_EQ(desktop_.shell_requests,
            QStringList{QString::fromStdString(Path("program/flexscale.htm"))});
}

TEST_F(DocumentationSearch, InstalledProgramFindsItsDocumentationFolder) {
  // The executable sits in usr/bin, and the page lies under the sibling usr/share/doc/flexscale.
  fs::create_directories(root_ / "usr" / "bin");
  fs::create_directories(root_ / "usr" / "share" / "doc" / "flexscale");
  Touch("usr/share/doc/flexscale/flexscale.html");
  SetExecutablePathForTesting((root_ / "usr" / "bin" / "flexscale").c_str());
  EXPECT_EQ(Find(), 1);
  EXPECT_EQ(desktop_.shell_requests,
            QStringList{QString::fromStdString(Path("usr/share/doc/flexscale/flexscale.html"))});
}

TEST_F(DocumentationSearch, NothingFoundShowsOneMessage) {
  EXPECT_EQ(Find(), 0);
  EXPECT_TRUE(desktop_.shell_requests.isEmpty());
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text, QStringLiteral("Unable to find documentation"));
  EXPECT_EQ(desktop_.messages[0].caption, QStringLiteral("error"));

  // quiet suppresses the message, so the count stays at one from the first call.
  EXPECT_EQ(Find(/*quiet=*/1), 0);
  EXPECT_EQ(desktop_.messages.size(), 1u);
}

TEST_F(DocumentationSearch, UnknownProgramFolderAndNoStartDirectoryAreSkipped) {
  Touch("program/flexscale.html");
  // With an empty executable path and a null start directory, neither the program folder nor a
  // start directory is searched, so the page in program is not found.
  SetExecutablePathForTesting("");  // the executable's path cannot be had
  EXPECT_EQ(FindAndOpenDoc("flexscale", nullptr, 0), 0);
  EXPECT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.shell_requests.isEmpty());
}

struct JoinCase {
  const char* directory;
  const char* expected;
};

class JoinDocumentPath : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinDocumentPath, AddsOneSeparatorAtMost) {
  // The buffer form returns the caller's buffer. The allocating form returns memory the caller
  // releases with std::free. Both must produce the same path.
  char output[kDocPathSize];
  EXPECT_EQ(JoinDocPath(GetParam().directory, "flexscale.html", output), output);
  EXPECT_STREQ(output, GetParam().expected);

  char* copy = JoinDocPath(GetParam().directory, "flexscale.html", nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, GetParam().expected);
  std::free(copy);
}

// A trailing slash is not doubled, the root gives a single slash, and an empty directory gives the
// bare name.
INSTANTIATE_TEST_SUITE_P(Directories, JoinDocumentPath,
                         testing::Values(JoinCase{"/usr/share/doc", "/usr/share/doc/flexscale.html"},
                                         JoinCase{"/usr/share/doc/", "/usr/share/doc/flexscale.html"},
                                         JoinCase{"/", "/flexscale.html"},
                                         JoinCase{"", "flexscale.html"}));

TEST(JoinDocumentPathLimits, APathThatDoesNotFitIsRefused) {
  // kDocPathSize characters of directory plus the separator and the name cannot fit the buffer. On
  // failure the buffer is left an empty string, not a partial path.
  const std::string long_directory(kDocPathSize, 'd');
  char output[kDocPathSize];
  EXPECT_EQ(JoinDocPath(long_directory.c_str(), "flexscale.html", output), nullptr);
  EXPECT_STREQ(output, "");
  // The allocating form has twice the room.
  char* copy = JoinDocPath(long_directory.c_str(), "flexscale.html", nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy), long_directory + "/flexscale.html");
  std::free(copy);
}

}  // namespace
