#include "cli/command_arguments.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

// Options that take no value.
const std::set<std::string> switch_options = {"keep-centre", "verbose", "keep-orientation",
                                               "keep-profile"};

// The names CLI11 knows an option by: "--name" and, for two of them, a second spelling.
std::string OptionNames(const std::string& name) {
  if (name == "verbose") return "-v,--verbose";
  if (name == "keep-centre") return "--keep-centre,--keep-center";
  return "--" + name;
}

// The words after the command up to a "--" go to CLI11, with "--name=value" split into "--name" and
// "value": CLI11 would take the word after "--name=" as the value, and would let "--keep-centre=true"
// pass. A word after an option that takes a value is that value whatever it looks like ("--key --"),
// and the words after the "--" are files. Returns "" or what is wrong.
std::string SplitWords(int argc, char** argv, const std::set<std::string>& allowed,
                       std::vector<std::string>& option_words, std::vector<std::string>& files_after_mark) {
  const auto takes_value = [&](const std::string& name) {
    return allowed.count(name) && !switch_options.count(name);
  };
  bool value_due = false;
  int i = 2;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    const size_t equals = word.find('=');
    if (value_due || word.rfind("--", 0) != 0 || equals == std::string::npos) {
      if (!value_due && word == "--") break;
      value_due = !value_due && word.rfind("--", 0) == 0 && takes_value(word.substr(2));
      option_words.push_back(word);
      continue;
    }
    std::string name = word.substr(2, equals - 2);
    if (name == "keep-center") name = "keep-centre";
    if (name == "help" || (switch_options.count(name) && allowed.count(name)))
      return "--" + name + " takes no value";
    option_words.push_back(word.substr(0, equals));
    option_words.push_back(word.substr(equals + 1));
  }
  if (i < argc) files_after_mark.assign(argv + i + 1, argv + argc);
  return "";
}

}  // namespace

std::string ParseArguments(int argc, char** argv, const std::set<std::string>& allowed,
                           Arguments& args) {
  std::vector<std::string> words, files_after_mark;
  std::string problem = SplitWords(argc, argv, allowed, words, files_after_mark);
  if (!problem.empty()) return problem;
  // CLI11 reports through exceptions; they end here, and the caller sees a message.
  try {
    CLI::App parser;
    // Each command prints its own usage text; unknown options are collected and named below.
    parser.set_help_flag();
    parser.allow_extras();
    parser.add_flag("-h,--help", args.help);
    std::map<std::string, CLI::Option*> options;
    for (const std::string& name : allowed) {
      options[name] = switch_options.count(name)
                          ? parser.add_flag(OptionNames(name))
                          : parser.add_option(OptionNames(name))
                                ->expected(1)
                                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    parser.add_option("files", args.files);
    // CLI11 takes the words last first.
    parser.parse(std::vector<std::string>(words.rbegin(), words.rend()));
    for (const std::string& word : parser.remaining()) return "unknown option " + word;
    // CLI11 passes "-5" and "---name" as files; before "--" they are mistyped options.
    for (const std::string& file : args.files)
      if (file.size() > 1 && file[0] == '-') return "unknown option " + file;
    for (const auto& [name, option] : options) {
      if (option->count() > 1) return "--" + name + " given twice";
      if (option->count() == 1)
        args.options[name] = switch_options.count(name) ? "" : option->results().front();
    }
  } catch (const CLI::ArgumentMismatch&) {
    // An option takes the word after it whatever that is, so only the last word can lack its value.
    return words.back() + " needs a value";
  } catch (const CLI::Error& error) {
    return error.what();
  }
  args.files.insert(args.files.end(), files_after_mark.begin(), files_after_mark.end());
  return "";
}

int ReportUsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "flexscale-cli: %s\n\n%s", message.c_str(), usage);
  return 2;
}
