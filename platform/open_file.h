// Opening a picture file for reading. A folder is not a file: on this system fopen accepts one and
// only the first read fails, so it is refused here, as a missing or unreadable file is.
#pragma once
#include <cstdio>

// The file opened for binary reading, or null when it cannot be opened or is a folder.
FILE* open_file_for_reading(const char* path);
