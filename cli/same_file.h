// The checks every command makes on its files before it reads or writes anything.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/file_identity.h"

// The files read, by identity, with the name each was given by.
using InputFiles = std::map<FileIdentity, std::string>;
InputFiles IdentifyInputs(const std::vector<std::string>& inputs);

// "" when writing `output` replaces none of `inputs`, else why not (the same file under any name:
// "./x.jpg", a hard link or a symbolic link to x.jpg all count as x.jpg).
std::string OutputReplacesInput(const std::string& output, const InputFiles& inputs);

// Why `path` cannot be read as a file, for the user: missing, unreadable, or not a regular file.
std::string NotReadableReason(const std::string& path);
