// A batch's progress line: shown on a terminal (a pseudo-terminal here), cut to the terminal's width,
// and absent when stderr is a file.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/jpeg_fixtures.h"

namespace {

struct TerminalRun {
  int exit_code = -1;
  std::string terminal;  // everything written to the terminal
};

// Runs flexscale-cli with stdout and stderr on a new pseudo-terminal of `columns` columns, or with
// stderr sent to `stderr_path` when given.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                          const std::string& stderr_path = "") {
  std::vector<std::string> words = {FLEXSCALE_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  TerminalRun run;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    if (!stderr_path.empty()) {
      const int file = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  char block[4096];
  ssize_t count;
  // Reading ends with an error (EIO) once the program has exited and the terminal is closed.
  while ((count = read(terminal, block, sizeof block)) > 0) run.terminal.append(block, size_t(count));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The texts between the line's redraws ("\r" and erase to the end of the line).
std::vector<std::string> Redraws(const std::string& terminal) {
  const std::string redraw = "\r\033[K";
  std::vector<std::string> texts;
  size_t at = terminal.find(redraw);
  while (at != std::string::npos) {
    const size_t start = at + redraw.size();
    at = terminal.find(redraw, start);
    texts.push_back(terminal.substr(start, at == std::string::npos ? std::string::npos : at - start));
  }
  return texts;
}

struct BatchProgress : testing::Test {
  ScratchDir dir;
  std::string good = dir.Write("good.jpg", MakeJpeg({.width = 8, .height = 8}));
  std::string long_name =
      dir.Write("a-picture-with-a-rather-long-name-from-the-camera.jpg", MakeJpeg({.width = 8, .height = 8}));
  std::string missing = dir.File("missing.jpg");
  std::vector<std::string> Batch() {
    return {"convert", good, missing, long_name, "--out-dir", dir.File("out"), "--size", "4x4"};
  }
};

TEST_F(BatchProgress, OneUpdatingLineOnATerminal) {
  TerminalRun run = RunOnTerminal(Batch(), 60);
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> redraws = Redraws(run.terminal);
  ASSERT_GE(redraws.size(), 4u) << run.terminal;
  // Every update fits in the terminal's line; the last one is erased before the summary.
  for (size_t i = 0; i + 1 < redraws.size(); ++i) {
    EXPECT_LT(redraws[i].size(), 60u) << redraws[i];
    EXPECT_EQ(redraws[i].find('\n'), std::string::npos) << redraws[i];
  }
  EXPECT_EQ(redraws.back().rfind("converted 2 of 3 files", 0), 0u) << redraws.back();
  EXPECT_EQ(redraws[redraws.size() - 2].rfind("3 of 3 done, 1 failed: ", 0), 0u) << run.terminal;
  EXPECT_NE(run.terminal.find("0 of 3 done, 0 failed: "), std::string::npos) << run.terminal;
  // The long name loses its start, not its end.
  EXPECT_NE(run.terminal.find("failed: ...her-long-name-from-the-camera.jpg\r"), std::string::npos)
      << run.terminal;
}

TEST_F(BatchProgress, NothingExtraWhenStderrIsAFile) {
  const std::string errors = dir.File("stderr.txt");
  TerminalRun run = RunOnTerminal(Batch(), 60, errors);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.terminal.find('\033'), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find("converted 2 of 3 files"), std::string::npos) << run.terminal;
  const std::vector<uint8_t> bytes = ReadWholeFile(errors);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("flexscale-cli: 1 of 3 files failed:\n  " + missing + ": ", 0), 0u) << text;
  EXPECT_EQ(text.find("done"), std::string::npos) << text;
}

}  // namespace
