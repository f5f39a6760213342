/*
 * Compares files by identity instead of by name. IdentifyInputs maps each input's FileIdentity to
 * the name it was given, and OutputReplacesInput looks the output's identity up in that map.
 * NotReadableReason explains a failed open.
 */
#include "cli/same_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_identity.h"

InputFiles IdentifyInputs(const std::vector<std::string>& inputs) {
  InputFiles files;
  for (const std::string& input : inputs) {
    FileIdentity identity;
    // Inputs without an identity are left out; when two names share an identity, emplace keeps the
    // first name.
    if (get_file_identity(input.c_str(), identity)) files.emplace(identity, input);
  }
  return files;
}

std::string OutputReplacesInput(const std::string& output, const InputFiles& inputs) {
  FileIdentity identity;
  // An output whose identity cannot be read, such as one not yet made, is reported as no clash.
  if (!get_file_identity(output.c_str(), identity)) return "";
  auto found = inputs.find(identity);
  if (found == inputs.end()) return "";
  return "the output " + output + " is the input " + found->second + " (nothing was written)";
}

std::string NotReadableReason(const std::string& path) {
  // errno is taken before stat overwrites it, so this must run right after the failed open; a zero
  // errno falls back to EACCES.
  int open_error = errno ? errno : EACCES;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "cannot read " + path + ": it is a folder";
  if (!S_ISREG(status.st_mode))
    return "cannot read " + path + ": not a regular file (a pipe or a device)";
  return "cannot read " + path + ": " + std::strerror(open_error);
}
