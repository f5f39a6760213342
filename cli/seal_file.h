// Sealing a file in the encrypted container, in blocks: memory stays the same whatever the file's
// size, and the output is written through the safe file replacement, so a failed or interrupted seal
// leaves any previous output as it was.
#pragma once
#include <string>

// Seals `input` into `output` with `key` (version 1, or version 2 with `file_key`). Returns "" or what
// went wrong, for the user. The input must be a regular file and must not be the output under any
// name; the input is read twice (once for the header's byte sum, once to encipher).
std::string SealFile(const std::string& input, const std::string& output, const char* key,
                     int version, const char* file_key);
