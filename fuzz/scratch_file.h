// A per-process scratch file for fuzz targets whose code under test opens files by path. The file
// lives in $TMPDIR (or /tmp) and carries the extension that routes it to the reader being fuzzed.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class ScratchFile {
 public:
  explicit ScratchFile(const char* extension) {
    const char* directory = std::getenv("TMPDIR");
    path_ = std::string(directory && *directory ? directory : "/tmp") + "/flexscale-fuzz-" +
            std::to_string(getpid()) + extension;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's contents; aborts when the file cannot be written, since every later result
  // would then be about the wrong bytes.
  const char* Write(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
      std::perror(path_.c_str());
      std::abort();
    }
    return path_.c_str();
  }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};
