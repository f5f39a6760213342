// Where the running program's executable file lies, for finding files installed beside it.
#pragma once
#include <cstdint>

// Writes the executable's full path, zero-terminated, into `buffer` and returns its length; returns 0
// when the path cannot be had or does not fit in `size` bytes.
uint32_t GetExecutablePath(char* buffer, uint32_t size);

// Tests: answer `path` from now on instead of the real path (an empty path simulates a failure);
// null restores the real answer.
void SetExecutablePathForTesting(const char* path);
