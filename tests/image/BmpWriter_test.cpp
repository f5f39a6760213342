/*
 * Checks WriteBmpFile, which writes an ImageRecord to a path as an uncompressed BMP and returns 1
 * on success or 0 on refusal or failure, optionally filling a message string. Each test gets its
 * own folder, made by mkdtemp in SetUp and removed in TearDown, and reads its results back byte by
 * byte through Le16 and Le32. The layout cases pin the 54 header bytes, the 256-entry colour table
 * of 8-bit pictures and the rows with their padding. The other tests check that replacing a file
 * keeps its mode and its link, that new files follow the umask, and that the listed refusals and
 * failed writes leave the folder and any old file as they were.
 */
#include "image/BmpWriter.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "tests/support/pictures.h"
#include "tests/support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteBytes(const fs::path& path, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed before the function returns, and binary
  // mode keeps the bytes as given.
  std::ofstream(path, std::ios::binary) << text;
}

uint32_t Le32(const Bytes& bytes, size_t at) {
  // Little-endian read of four bytes. The top byte is cast before its shift because a byte
  // promoted to int and shifted by 24 would overflow a signed int when its high bit is set, as
  // with 0xEE.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint32_t Le16(const Bytes& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

// Collects only names, so a comparison catches any stray file left beside the target, whatever it
// is called.
std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  // Keeps the permission bits, with setuid, setgid and sticky, and drops the file-type bits, so a
  // regular file of mode 0640 compares equal to 0640.
  return status.st_mode & 07777;
}

class BmpWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bmp-writer-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside the string itself, so the pattern must be a writable
    // buffer, and the test stops if no folder could be made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { fs::remove_all(directory); }
  std::string PathOf(const std::string& name) const { return (directory / name).string(); }

  fs::path directory;
};

// stride, pixel_offset and file_size are the expected values for the width and bits: rows round up
// to four bytes, and pixels follow the 54 header bytes plus 1024 more for an 8-bit colour table.
struct LayoutCase { int width, height, bits; uint32_t stride, pixel_offset, file_size; };
class BmpLayout : public BmpWriterTest, public testing::WithParamInterface<LayoutCase> {};

// Headers field by field, then the colour table and the rows exactly as they lie in memory, padding
// bytes included (made non-zero here, so a writer that invents its own padding shows).
TEST_P(BmpLayout, FileReadsBackAsTheRecord) {
  const LayoutCase& c = GetParam();
  ImageRecord record = c.bits == 8 ? MakeRecord8(c.width, c.height) : MakeGradient(c.width, c.height);
  PixelOwner owner(record);
  ASSERT_EQ(record.stride, static_cast<int>(c.stride));
  // Bytes of real pixels per row; everything from here up to the stride is padding.
  int used = c.width * c.bits / 8;
  for (int row = 0; row < c.height; ++row) {
    uint8_t* bytes = record.pixels + row * record.stride;
    if (c.bits == 8)
      for (int column = 0; column < c.width; ++column) bytes[column] = static_cast<uint8_t>(row * 31 + column);
    for (int pad = used; pad < record.stride; ++pad) bytes[pad] = 0xEE;
  }
  // A distinct last entry proves the table is written to its end. 24-bit pictures expect no table,
  // so there it goes unchecked.
  record.palette[255] = RgbQuad{1, 2, 3, 4};

  std::string path = PathOf("out.bmp");
  ASSERT_EQ(WriteBmpFile(path.c_str(), record), 1);
  Bytes file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), c.file_size);
  // Expected count of colour-table entries, which is also the colours-used field at offset 46.
  uint32_t colours = c.bits == 8 ? 256 : 0;
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // The standard BITMAPFILEHEADER and 40-byte BITMAPINFOHEADER: reserved words, compression, image
  // size, both resolutions and important colours are 0, and planes is 1.
  const struct { size_t offset; int size; uint32_t value; } fields[] = {
      {2, 4, c.file_size}, {6, 2, 0}, {8, 2, 0}, {10, 4, c.pixel_offset}, {14, 4, 40},
      {18, 4, static_cast<uint32_t>(c.width)}, {22, 4, static_cast<uint32_t>(c.height)}, {26, 2, 1},
      {28, 2, static_cast<uint32_t>(c.bits)}, {30, 4, 0}, {34, 4, 0}, {38, 4, 0}, {42, 4, 0},
      {46, 4, colours}, {50, 4, 0}};
  for (const auto& field : fields) {
    uint32_t value = field.size == 2 ? Le16(file, field.offset) : Le32(file, field.offset);
    EXPECT_EQ(value, field.value) << "at offset " << field.offset;
  }
  const uint8_t* palette = reinterpret_cast<const uint8_t*>(record.palette);
  // For 24-bit pictures pixel_offset is 54, so both sides are empty.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + c.pixel_offset), Bytes(palette, palette + 4 * colours));
  EXPECT_EQ(Bytes(file.begin() + c.pixel_offset, file.end()), PixelBytes(record));
}

// Worked case: 1023 pixels of 3 bytes are 3069, rounded to a stride of 3072, and two rows give 54
// + 6144 = 6198. Five 8-bit pixels round to 8, placed after 54 + 256 * 4 = 1078 bytes, giving
// 1094.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayout, testing::Values(
    LayoutCase{1024, 768, 24, 3072, 54, 2359350}, LayoutCase{1023, 2, 24, 3072, 54, 6198},
    LayoutCase{1, 3, 24, 4, 54, 66}, LayoutCase{2, 2, 24, 8, 54, 70}, LayoutCase{4, 2, 24, 12, 54, 78},
    LayoutCase{5, 2, 8, 8, 1078, 1094}, LayoutCase{3, 1, 8, 4, 1078, 1082}));

// A zeroed record has no size, no bits and no pixels, yet the call still succeeds and writes both
// headers.
TEST_F(BmpWriterTest, EmptyRecordGivesTheTwoHeadersAlone) {
  ImageRecord empty{};
  std::string path = PathOf("empty.bmp");
  ASSERT_EQ(WriteBmpFile(path.c_str(), empty), 1);
  Bytes file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 54u);
  EXPECT_EQ(Le32(file, 2), 54u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 18), 0u);
  EXPECT_EQ(Le32(file, 22), 0u);
  EXPECT_EQ(Le16(file, 28), 0u);
  EXPECT_EQ(Le32(file, 46), 0u);
}

TEST_F(BmpWriterTest, ReplacesAnExistingFileWhollyAndKeepsItsPermissions) {
  fs::path path = PathOf("picture.bmp");
  // 5000 bytes, far more than the 70 written, so any tail left from the old file would show in the
  // size.
  WriteBytes(path, std::string(5000, 'x'));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ImageRecord record = MakeGradient(2, 2);
  PixelOwner owner(record);
  ASSERT_EQ(WriteBmpFile(path.c_str(), record), 1);
  // A 2x2 picture at 24 bits has stride 8, so 54 + 16 = 70 bytes.
  EXPECT_EQ(fs::file_size(path), 70u);
  EXPECT_EQ(ModeOf(path), 0640u);
  // Only the target name remains, so nothing written on the way is left in the folder.
  EXPECT_EQ(Entries(directory), std::set<std::string>{"picture.bmp"});
}

TEST_F(BmpWriterTest, NewFileGetsThePermissionsOfAnyNewFile) {
  ImageRecord record = MakeGradient(2, 2);
  PixelOwner owner(record);
  for (mode_t mask : {022, 077, 027}) {
    std::string path = PathOf("new-" + std::to_string(mask) + ".bmp");
    // umask is process-wide, so it is restored right after the call and before any assertion can
    // leave the test.
    mode_t previous = umask(mask);
    int result = WriteBmpFile(path.c_str(), record);
    umask(previous);
    ASSERT_EQ(result, 1);
    // For example, a umask of 027 gives 0640.
    EXPECT_EQ(ModeOf(path), 0666u & ~mask) << "umask " << mask;
  }
}

TEST_F(BmpWriterTest, SavingThroughALinkReplacesTheLinkedFile) {
  fs::path real = PathOf("real.bmp"), link = PathOf("link.bmp");
  WriteBytes(real, "old");
  fs::create_symlink(real, link);
  ImageRecord record = MakeGradient(2, 2);
  PixelOwner owner(record);
  ASSERT_EQ(WriteBmpFile(link.c_str(), record), 1);
  // The link stays a link, and the file it names gets the new 70 bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(real), 70u);
}

// Without the right to add names to the folder the file cannot be replaced safely: it is left whole
// rather than truncated and rewritten in place.
TEST_F(BmpWriterTest, FileInALockedFolderIsRefusedAndKeptWhole) {
  fs::path locked = directory / "locked", path = locked / "picture.bmp";
  fs::create_directory(locked);
  WriteBytes(path, "previous");
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  ImageRecord record = MakeGradient(2, 2);
  PixelOwner owner(record);
  std::string failure;
  int result = WriteBmpFile(path.c_str(), record, &failure);
  // Restored before the checks so that TearDown can delete the file inside the folder.
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(failure, "cannot replace " + path.string() + " safely: its folder is not writable");
  Bytes content = ReadWholeFile(path);
  EXPECT_EQ(std::string(content.begin(), content.end()), "previous");
  EXPECT_EQ(Entries(locked), std::set<std::string>{"picture.bmp"});
}

enum class Damage { None, NegativeHeight, NegativeWidth, RowsWithoutPixels, BeyondTwoGigabytes };
enum class Target { MissingDirectory, ReadOnlyFile, Directory, WritableFile };
struct RefusalCase { std::string name; Damage damage; Target target; };
class BmpRefusal : public BmpWriterTest, public testing::WithParamInterface<RefusalCase> {};

// A refused save creates nothing and leaves whatever was there byte for byte.
TEST_P(BmpRefusal, ReturnsZeroAndChangesNothing) {
  const RefusalCase& c = GetParam();
  ImageRecord record = MakeGradient(3, 2);
  PixelOwner owner(record);
  ImageRecord damaged = record;
  if (c.damage == Damage::NegativeHeight) damaged.info.biHeight = damaged.height = -2;
  if (c.damage == Damage::NegativeWidth) damaged.info.biWidth = damaged.width = -3;
  // The comma operator clears both pointers in one statement.
  if (c.damage == Damage::RowsWithoutPixels) damaged.pixels = nullptr, damaged.pixel_handle = nullptr;
  // Only the header fields change: 40000 pixels of 3 bytes are 120000 per row, and 40000 rows make
  // 4,800,000,000 bytes, more than the header's 32-bit size field holds.
  if (c.damage == Damage::BeyondTwoGigabytes) damaged.info.biWidth = damaged.info.biHeight = 40000;

  fs::path path = PathOf("saved.bmp");
  // The folder does not exist, and comparing the entries of directory afterwards shows it was not
  // created.
  if (c.target == Target::MissingDirectory) path = directory / "missing" / "saved.bmp";
  if (c.target == Target::ReadOnlyFile || c.target == Target::WritableFile) WriteBytes(path, "previous");
  if (c.target == Target::ReadOnlyFile) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  if (c.target == Target::Directory) fs::create_directory(path);
  // Snapshot taken before the call; a refusal must leave exactly these names.
  std::set<std::string> entries = Entries(directory);

  EXPECT_EQ(WriteBmpFile(path.c_str(), damaged), 0);
  EXPECT_EQ(Entries(directory), entries);
  if (c.target == Target::ReadOnlyFile || c.target == Target::WritableFile) {
    Bytes content = ReadWholeFile(path);
    EXPECT_EQ(std::string(content.begin(), content.end()), "previous");
  }
}

// The name generator uses each case's name, so every name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BmpRefusal, testing::Values(
    RefusalCase{"NegativeHeight", Damage::NegativeHeight, Target::WritableFile},
    RefusalCase{"NegativeWidth", Damage::NegativeWidth, Target::WritableFile},
    RefusalCase{"RowsWithoutPixelMemory", Damage::RowsWithoutPixels, Target::WritableFile},
    RefusalCase{"NewFileWithoutPixelMemory", Damage::RowsWithoutPixels, Target::MissingDirectory},
    RefusalCase{"SizeBeyondTheHeader", Damage::BeyondTwoGigabytes, Target::WritableFile},
    RefusalCase{"MissingDirectory", Damage::None, Target::MissingDirectory},
    RefusalCase{"ReadOnlyFile", Damage::None, Target::ReadOnlyFile},
    RefusalCase{"TargetIsADirectory", Damage::None, Target::Directory}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A full disk is simulated by a file-size limit: writes past it fail as they would on a full disk.
TEST_F(BmpWriterTest, FailedWriteKeepsThePreviousFile) {
  fs::path path = PathOf("picture.bmp");
  WriteBytes(path, "previous");
  ImageRecord record = MakeGradient(100, 100);
  PixelOwner owner(record);
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit limited = previous;
  // 100x100 at 24 bits is 54 + 30000 bytes, well past 4096.
  limited.rlim_cur = 4096;
  // Left at its default, SIGXFSZ would end the process at the limit; ignored, the write fails with
  // EFBIG instead. The handler is set before the limit takes effect.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string failure;
  int result = WriteBmpFile(path.c_str(), record, &failure);
  // Limit and handler are restored before any assertion, so the rest of the run writes freely.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(failure, "cannot write " + path.string() + ": " + std::strerror(EFBIG));
  Bytes content = ReadWholeFile(path);
  EXPECT_EQ(std::string(content.begin(), content.end()), "previous");
  EXPECT_EQ(Entries(directory), std::set<std::string>{"picture.bmp"});
}

TEST_F(BmpWriterTest, DeviceThatRefusesWritesIsAFailure) {
  // /dev/full opens normally but fails every write with ENOSPC, which drives the call down its
  // write-error path.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ImageRecord record = MakeGradient(100, 100);
  PixelOwner owner(record);
  std::string failure;
  EXPECT_EQ(WriteBmpFile("/dev/full", record, &failure), 0);
  EXPECT_EQ(failure, "cannot write /dev/full: No space left on device");
}

}  // namespace
