// Viewdoc: finds the tool's HTML documentation and hands it to the desktop, which shows it with the
// program registered for HTML files.
//
// Candidates, first hit wins: the given directory, then the current directory, then the executable's
// directory, then the installed documentation folder relative to it (bin/../share/doc/flexscale); in
// each, BASE.html before BASE.htm. Directories of those names do not count. Paths are
// built in buffers of kDocPathSize bytes; a candidate that would not fit is not tried.
#pragma once

inline constexpr int kDocPathSize = 1024;

// Returns 1 when a candidate was found and handed to the desktop, 0 when none exists (with the message
// "Unable to find documentation" / "error" unless `quiet` is non-zero). A null or empty
// `first_directory` skips the first two candidates.
int FindAndOpenDoc(const char* base_name, const char* first_directory, int quiet);

// Directory, one path separator (none added when the directory already ends with one) and the file
// name; an empty directory gives the file name alone. Writes into `output` (kDocPathSize bytes) and
// returns it; with a null `output` returns a copy allocated with malloc that the caller frees. Returns
// null when the path would not fit.
char* JoinDocPath(const char* directory, const char* file_name, char* output);

// Returns 1 when `path` names an existing file (not a directory) and was handed to the desktop, else 0.
// When the desktop cannot open it, a message gives the page's full path instead.
int OpenDocFile(const char* path);
