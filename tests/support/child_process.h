// Running a built program from a test: its exit code and everything it printed.
#pragma once
#include <string>
#include <vector>

struct ChildResult {
  int exit_code = -1;  // -1 when it could not be started or did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell: words are passed as they are) and waits for it. Standard
// input reads from /dev/null. Standard output goes to `stdout_path` when given (e.g. a device that
// refuses writes) and is then not captured.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdout_path = "");
