// Opening a picture file for reading. Only a regular file is a picture: a folder, a pipe or a device
// is refused. The open never waits, so a pipe without a writer cannot hang the caller. This is also
// how the system tells a device: by the file's type, never by its name (con.jpg is an ordinary file).
#pragma once
#include <cstdio>

// The file opened for binary reading, or null when it cannot be opened or is not a regular file.
FILE* open_file_for_reading(const char* path);
