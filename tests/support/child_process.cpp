/*
 * Runs a program through posix_spawn with standard input from /dev/null and standard output and
 * error sent to files. It waits for the child, then reads the files back into a ChildResult. The
 * files live in a ScratchDir that lasts until the function returns.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/support/scratch_files.h"

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdout_path) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which is not resized afterwards, so the pointers stay valid through
  // posix_spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The captured streams go through files: a child that fills a pipe while nobody reads it stalls.
  ScratchDir dir;
  const std::string out_path = stdout_path.empty() ? dir.File("stdout.txt") : stdout_path;
  const std::string err_path = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildResult result;
  pid_t pid;
  // posix_spawn takes argv[0] as a path, with no PATH search. If spawning fails or the child ends
  // by a signal, exit_code stays -1; the output files are read all the same.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // A caller-given stdout path is left as it is and not read.
  if (stdout_path.empty()) result.out = AsText(ReadWholeFile(out_path));
  result.err = AsText(ReadWholeFile(err_path));
  return result;
}
