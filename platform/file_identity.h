// Whether two names lead to the same file: compared by the file itself (device and inode, links
// followed), so "./x.jpg", a hard link and a symbolic link to x.jpg all count as x.jpg.
#pragma once
#include <compare>
#include <cstdint>

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Fills `identity` for the file `path` leads to. Returns 0 when there is none (missing, a dangling
// link, no permission to look).
int get_file_identity(const char* path, FileIdentity& identity);
