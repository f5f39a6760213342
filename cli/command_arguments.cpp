#include "cli/command_arguments.h"

#include <cstdio>

namespace {

// Options that take no value; "-v" stands for "--verbose" and "--keep-center" for "--keep-centre".
const std::set<std::string> switch_options = {"keep-centre", "verbose", "keep-orientation",
                                               "keep-profile"};

}  // namespace

std::string ParseArguments(int argc, char** argv, const std::set<std::string>& allowed,
                           Arguments& args) {
  bool options_ended = false;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (!options_ended && word == "-v") word = "--verbose";
    if (options_ended || word.size() < 2 || word[0] != '-') {
      args.files.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      args.help = true;
      continue;
    }
    std::string name = word, value;
    size_t equals = word.find('=');
    bool inline_value = equals != std::string::npos;
    if (inline_value) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    if (name == "--keep-center") name = "--keep-centre";
    if (name.rfind("--", 0) != 0 || !allowed.count(name.substr(2)))
      return "unknown option " + name;
    name = name.substr(2);
    if (switch_options.count(name)) {
      if (inline_value) return "--" + name + " takes no value";
    } else if (!inline_value) {
      if (i + 1 >= argc) return "--" + name + " needs a value";
      value = argv[++i];
    }
    if (args.has(name)) return "--" + name + " given twice";
    args.options[name] = value;
  }
  return "";
}

int ReportUsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "flexscale-cli: %s\n\n%s", message.c_str(), usage);
  return 2;
}
