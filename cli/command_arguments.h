// The words after a command: files, options with values, and the few switches. Every command parses
// them the same way.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

struct Arguments {
  std::vector<std::string> files;
  std::map<std::string, std::string> options;  // switches are present with an empty value
  bool help = false;
  bool has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits the words after the command into files and options ("--name value" or "--name=value"; "--"
// ends the options). Only the names in `allowed` are accepted, each at most once. "--keep-centre",
// "--keep-orientation", "--keep-profile" and "--verbose" take no value; "-v" stands for "--verbose" and
// "--keep-center" for "--keep-centre". Returns "" or what is wrong.
std::string ParseArguments(int argc, char** argv, const std::set<std::string>& allowed, Arguments& args);

// Prints "flexscale-cli: MESSAGE", a blank line and `usage` on stderr. Returns 2, the exit code of a
// usage error.
int ReportUsageError(const std::string& message, const char* usage);
