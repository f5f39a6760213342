// GIF, Targa and FITS files made in code, byte by byte, for the reader tests, the window tests, the
// fuzz seeds and the benchmarks.
//
//   GifSpec gif{.width = 2, .height = 2, .indices = {0, 1, 1, 0}};
//   gif.global_table = {{0, 0, 0}, {255, 255, 255}};
//   std::string path = WriteTempFile("chequer.gif", MakeGif(gif));
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageRecord.h"
#include "tests/support/reader_fixture.h"

using Bytes = std::vector<uint8_t>;

struct PaletteColour {
  uint8_t red, green, blue;
  bool operator==(const PaletteColour&) const = default;
};

// ---- GIF -----------------------------------------------------------------------------------------
struct GifSpec {
  int width = 0;
  int height = 0;
  Bytes indices{};                // width x height palette indices, top row first (display order)
  // Empty: no table; otherwise padded with black to a power of two of at least 2 entries.
  std::vector<PaletteColour> global_table{};
  std::vector<PaletteColour> local_table{};
  bool interlaced = false;
  int transparent_index = -1;     // >= 0 writes a Graphic Control Extension naming it
  int min_code_size = 8;          // the LZW minimum code size byte as written
  std::string version = "89a";
  uint8_t aspect = 0;
  Bytes before_image{};           // raw bytes placed just before the image descriptor
  // Damaged data: encode only the first `encoded_pixels` indices (-1: all), and whether the code
  // stream ends with the end code.
  int encoded_pixels = -1;
  bool end_code = true;
  Bytes code_stream{};  // when not empty: written (in sub-blocks) in place of the encoded indices
};

Bytes MakeGif(const GifSpec& spec);
// The LZW code stream (without sub-block framing) for indices, as a GIF encoder writes it: a clear
// code first, codes widening up to 12 bits, a clear code whenever the table is full.
Bytes LzwEncode(const Bytes& indices, int min_code_size, bool end_code = true);
// Codes packed least significant bit first, each {code, width in bits}, as a code stream.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes);
// Splits data into sub-blocks of at most 255 bytes followed by the terminator.
Bytes GifSubBlocks(const Bytes& data);

// ---- Targa ---------------------------------------------------------------------------------------
struct TargaSpec {
  int image_type = 2;
  int width = 0;
  int height = 0;
  int depth = 24;
  uint8_t descriptor = 0x20;  // 0x20: top row stored first
  Bytes id{};                 // image ID, at most 255 bytes
  int map_type = 0;
  int map_first = 0;
  int map_length = -1;        // -1: the length of `map`
  int map_entry_size = 24;
  std::vector<PaletteColour> map{};  // written as blue, green, red
  Bytes map_bytes{};          // when not empty: written as the colour map in place of `map`
  Bytes pixels{};             // the pixel data exactly as stored (plain or run-length)
};

Bytes MakeTarga(const TargaSpec& spec);
// Run-length packets for pixels of pixel_size bytes: runs of 2 or more equal pixels as run packets,
// the rest as raw packets, at most 128 pixels a packet. Packets run on across rows.
Bytes TargaRunLength(const Bytes& pixels, int pixel_size);

// ---- FITS ----------------------------------------------------------------------------------------
// One 80-byte card: "KEYWORD = value" (keyword left-aligned in 8 columns), or the text as it
// stands, space-padded, when value is empty.
std::string FitsCard(const std::string& keyword, const std::string& value = "");
// Cards as given (nothing added), the header padded with blank cards to a 2880-byte boundary, then
// data, padded with zeros to a 2880-byte boundary unless pad_data is false.
Bytes FitsFile(const std::vector<std::string>& cards, const Bytes& data, bool pad_data = true);
// A conventional header: SIMPLE, BITPIX, NAXIS 2, NAXIS1, NAXIS2, extra cards, END.
Bytes MakeFits(int bitpix, int width, int height, const Bytes& data,
               const std::vector<std::string>& extra_cards = {});
// Values as big-endian integers of `bytes` bytes each (1, 2, 4 or 8).
Bytes BigEndian(const std::vector<int64_t>& values, int bytes);
// Values as big-endian IEEE floats (bytes 4) or doubles (bytes 8).
Bytes BigEndianReal(const std::vector<double>& values, int bytes);

// A loaded 24-bit record's rows as a reader delivers them: top row first, red, green, blue.
std::vector<Bytes> DisplayRows(const ImageRecord& record);

// ---- Files ---------------------------------------------------------------------------------------
// Writes bytes to path. Returns false when the file cannot be written.
bool WriteFile(const std::string& path, const Bytes& bytes);
// Writes bytes to `name` in the test's temporary folder and returns the full path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

// ---- Running a module without the loader ---------------------------------------------------------
// Drives one reader module as the module driver does (create, start_input, realize the virtual
// arrays, rows), recording every code reported on the way, so tests can see the row order and codes
// the driver would hide.
//
//   ModuleRun run(gif_init, MakeGif(spec));
//   ASSERT_TRUE(run.started());
//   std::vector<Bytes> rows = run.Rows();
class ModuleRun {
 public:
  using Init = reader_source* (*)(reader_context*);
  // Creates the module on a file holding bytes and calls start_input.
  ModuleRun(Init init, const Bytes& bytes);
  ~ModuleRun();
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;

  // start_input counted no problem.
  bool started() const { return started_; }
  int width() const { return static_cast<int>(reader_.ctx.image_width); }
  int height() const { return static_cast<int>(reader_.ctx.image_height); }
  // One get_pixel_rows call: its result and a copy of the row it delivered (empty for 0).
  unsigned NextRow(Bytes* row);
  // Every row of the picture, one call each, however many problems are counted.
  std::vector<Bytes> Rows();
  // finish_input, as the driver calls it once the rows are taken.
  void Finish();

  reader_source* source() { return source_; }
  int last_code() const { return reader_.sink.pub.msg_code; }
  int warning_count() const { return reader_.sink.pub.num_warnings; }
  // Codes in the order they were reported.
  const std::vector<int>& errors() const { return errors_; }
  const std::vector<int>& warnings() const { return warnings_; }
  const std::vector<int>& traces() const { return traces_; }
  // The message parameters as they stood when `code` was last reported.
  std::vector<int> parameters(int code) const;

 private:
  static void RecordError(j_common_ptr cinfo);
  static void RecordMessage(j_common_ptr cinfo, int level);

  ReaderFixture reader_;
  reader_source* source_ = nullptr;
  bool started_ = false;
  bool realized_ = false;
  void (*error_exit_)(j_common_ptr) = nullptr;
  void (*emit_message_)(j_common_ptr, int) = nullptr;
  std::vector<int> errors_, warnings_, traces_;
  std::vector<std::pair<int, std::vector<int>>> parameters_;
};
