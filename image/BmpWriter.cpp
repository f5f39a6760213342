#include "image/BmpWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int64_t kLargestFile = INT32_MAX;

struct Layout {
  int32_t colour_count;
  int64_t stride;
  int32_t pixel_offset;
  int64_t file_size;
};

Layout LayoutOf(const ImageRecord& record) {
  bool has_palette = record.info.biBitCount == 8;
  Layout layout;
  layout.colour_count = has_palette ? 256 : 0;
  layout.stride = StrideFor(record.info.biWidth, has_palette ? 8 : 24);
  layout.pixel_offset = kFileHeaderSize + kInfoHeaderSize + 4 * layout.colour_count;
  layout.file_size = layout.stride * record.info.biHeight + layout.pixel_offset;
  return layout;
}

// Little-endian whatever the host's byte order.
void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

bool WriteBlock(FILE* file, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool WriteContents(FILE* file, const ImageRecord& record, const Layout& layout) {
  uint8_t file_header[kFileHeaderSize] = {'B', 'M'};
  Put32(file_header + 2, static_cast<uint32_t>(layout.file_size));
  Put32(file_header + 10, static_cast<uint32_t>(layout.pixel_offset));

  uint8_t info_header[kInfoHeaderSize] = {};
  Put32(info_header + 0, kInfoHeaderSize);
  Put32(info_header + 4, static_cast<uint32_t>(record.info.biWidth));
  Put32(info_header + 8, static_cast<uint32_t>(record.info.biHeight));
  Put16(info_header + 12, 1);
  Put16(info_header + 14, record.info.biBitCount);
  Put32(info_header + 32, static_cast<uint32_t>(layout.colour_count));

  if (!WriteBlock(file, file_header, sizeof file_header)) return false;
  if (!WriteBlock(file, info_header, sizeof info_header)) return false;
  if (!WriteBlock(file, record.palette, static_cast<size_t>(layout.colour_count) * sizeof(RgbQuad)))
    return false;
  const uint8_t* row = record.pixels;
  for (int32_t i = 0; i < record.info.biHeight; ++i, row += layout.stride)
    if (!WriteBlock(file, row, static_cast<size_t>(layout.stride))) return false;
  return true;
}

// Writes and closes; false when any write or the close failed.
bool WriteAndClose(FILE* file, const ImageRecord& record, const Layout& layout) {
  bool written = WriteContents(file, record, layout);
  bool closed = std::fclose(file) == 0;
  return written && closed;
}

// A name in the target's own directory, so that the final rename never crosses file systems; hidden,
// and short enough to be a valid name whatever the target's length.
std::string TemporaryNameBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return directory + "." + base.substr(0, 180) + ".saving-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryNameBeside(target);
    int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// Gives the replacement the old file's mode and, where the caller may, its owner and group.
bool TakeOverIdentity(int descriptor, const struct stat& existing) {
  if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0 && geteuid() == 0) return false;
  return fchmod(descriptor, existing.st_mode & 07777) == 0;
}

// A writable file in a directory that takes no new names from the caller (or, with the sticky bit,
// lets nobody but the owner replace the file) can still be saved over the way any editor would: in
// place, giving up the protection of the temporary file.
bool MayOnlyWriteInPlace(int error) { return error == EACCES || error == EPERM; }

bool WriteInPlace(const std::string& target, const ImageRecord& record, const Layout& layout) {
  FILE* file = std::fopen(target.c_str(), "wb");
  return file && WriteAndClose(file, record, layout);
}

}  // namespace

int WriteBmpFile(const char* file_name, const ImageRecord& record) {
  if (!file_name || !*file_name) return 0;
  if (record.info.biWidth < 0 || record.info.biHeight < 0) return 0;
  if (record.info.biHeight > 0 && !record.pixels) return 0;
  Layout layout = LayoutOf(record);
  if (layout.file_size > kLargestFile) return 0;

  // Saving through a symbolic link replaces the file it names, as writing into it would.
  std::string target = file_name;
  struct stat existing;
  bool exists = lstat(target.c_str(), &existing) == 0;
  if (exists && S_ISLNK(existing.st_mode)) {
    if (char* resolved = realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
      exists = stat(target.c_str(), &existing) == 0;
    }
  }
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return 0;
    if (!S_ISREG(existing.st_mode)) return WriteInPlace(target, record, layout);
    if ((existing.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return 0;
  }

  // A new file is created 0666 less the umask, like any other; a replacement starts private and takes
  // the old file's owner and mode once it exists.
  std::string temporary;
  int descriptor = CreateTemporaryBeside(target, exists ? 0600 : 0666, temporary);
  if (descriptor < 0) return exists && MayOnlyWriteInPlace(errno) && WriteInPlace(target, record, layout);
  FILE* file = exists && !TakeOverIdentity(descriptor, existing) ? nullptr : fdopen(descriptor, "wb");
  if (!file) {
    close(descriptor);
    unlink(temporary.c_str());
    return 0;
  }
  bool written = WriteAndClose(file, record, layout);
  if (written && rename(temporary.c_str(), target.c_str()) == 0) return 1;
  int rename_error = errno;
  unlink(temporary.c_str());
  return written && exists && MayOnlyWriteInPlace(rename_error) && WriteInPlace(target, record, layout);
}
