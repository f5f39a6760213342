// The status and warning count a load reports, the same for every format: a refused key is 118,
// memory the library cannot have is 250, and damage the decoder worked around is counted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers/crypt.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "readers/row_output.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"
#include "tests/support/pictures.h"

namespace {

struct FormatCase {
  const char* name;  // also the file's extension
  std::function<Bytes(int width)> make;
};

Bytes Grey(int count) { return Bytes(size_t(count), 128); }

const FormatCase kFormats[] = {
    {"jpg", [](int width) { return MakeJpeg({.width = width, .height = 4}); }},
    {"gif", [](int width) {
       GifSpec gif{.width = width, .height = 4, .indices = Bytes(size_t(width) * 4, 1)};
       gif.global_table = {{0, 0, 0}, {200, 100, 50}};
       return MakeGif(gif);
     }},
    {"bmp", [](int width) { return MakeBmp({.width = width, .height = 4}); }},
    {"tga", [](int width) { return MakeTarga({.width = width, .height = 4, .pixels = Grey(width * 12)}); }},
    {"fits", [](int width) { return MakeFits(8, width, 4, Grey(width * 4)); }},
};

std::string FormatName(const testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

class EveryFormat : public testing::TestWithParam<FormatCase> {
 protected:
  std::string Write(const std::string& stem, const Bytes& bytes) {
    return dir.Write(stem + "." + GetParam().name, bytes);
  }
  int32_t Load(const std::string& path, const char* key, ImageRecord& record) {
    record = ImageRecord{};
    return read_image_file(path.c_str(), 305, 233, record, 0x38, key);
  }
  ScratchDir dir;
};

// Without the key, or with one the container's check refuses, every format says so with 118, never
// what its reader would make of the enciphered bytes.
TEST_P(EveryFormat, RefusedKeyIs118) {
  const Bytes plain = GetParam().make(8);
  for (int version : {1, 2}) {
    std::vector<unsigned char> sealed;
    ASSERT_EQ(crypt_seal(plain, "right", version, version == 2 ? "inner" : nullptr, sealed), 1);
    std::string path = Write("sealed" + std::to_string(version), sealed);
    for (const char* key : {static_cast<const char*>(nullptr), "", "wrong"}) {
      ImageRecord record;
      PixelOwner owner(record);
      EXPECT_EQ(Load(path, key, record), LOAD_STATUS_BAD_KEY) << "version " << version << " key "
                                                              << (key ? key : "none");
      EXPECT_EQ(record.width, 0);
    }
    ImageRecord record;
    PixelOwner owner(record);
    EXPECT_EQ(Load(path, "right", record), 0);
    EXPECT_EQ(record.width, 8);
  }
}

// Leaves this process no address space to grow into and nothing free but one hole of 128 KiB:
// small requests are still met, any larger one fails as it would on a machine out of memory.
void UseUpMemoryButAHole() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) _exit(200);
  std::fclose(statm);
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = pages * uint64_t(sysconf(_SC_PAGESIZE));
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(201);
  void* newest = nullptr;  // a chain through the blocks themselves: nothing else is allocated
  while (void* block = std::malloc(16 << 10)) {
    *static_cast<void**>(block) = newest;
    newest = block;
  }
  for (int i = 0; i < 8 && newest; ++i) {
    void* older = *static_cast<void**>(newest);
    std::free(newest);
    newest = older;
  }
}

// Every reader needs a row buffer of 180 KB for a 60000-pixel row; when the library's memory manager
// cannot have it the load reports 250 like any other lack of memory, not the library's own code. The
// load runs in a child, whose exit code carries the status.
TEST_P(EveryFormat, LibraryAllocationFailureIs250) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps shadow memory that the address-space limit would take away";
#endif
  std::string path = Write("wide", GetParam().make(60000));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UseUpMemoryButAHole();
    ImageRecord record{};
    _exit(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr) & 0xFF);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), LOAD_STATUS_NO_MEMORY);
}

TEST_P(EveryFormat, CleanFileHasNoWarnings) {
  ImageRecord record;
  PixelOwner owner(record);
  EXPECT_EQ(Load(Write("clean", GetParam().make(8)), nullptr, record), 0);
  EXPECT_EQ(record.warnings, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(kFormats), FormatName);

// A file cut short still loads (the rows it held), and the load says it was damaged.
TEST(LoadWarnings, FileCutShortLoadsWithWarnings) {
  ScratchDir dir;
  struct Cut { const char* name; Bytes bytes; };
  Bytes jpeg = MakeJpeg({.width = 64, .height = 64, .noise = true});
  jpeg.resize(jpeg.size() / 2);
  GifSpec gif{.width = 64, .height = 64, .indices = Bytes(64 * 64, 1), .encoded_pixels = 64 * 20,
              .end_code = false};
  gif.global_table = {{0, 0, 0}, {200, 100, 50}};
  for (const Cut& cut : {Cut{"cut.jpg", jpeg}, Cut{"cut.gif", MakeGif(gif)}}) {
    ImageRecord record{};
    PixelOwner owner(record);
    EXPECT_EQ(read_image_file(dir.Write(cut.name, cut.bytes).c_str(), 305, 233, record, 0x38, nullptr), 0)
        << cut.name;
    EXPECT_EQ(record.width, 64) << cut.name;
    EXPECT_GT(record.warnings, 0) << cut.name;
  }
}

}  // namespace
