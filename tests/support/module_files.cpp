/*
 * Builds GIF, Targa and FITS files byte by byte for tests, writes files into a per-process
 * temporary folder, and drives one reader module directly while recording what it reports. A GIF
 * is assembled by MakeGif, which reorders interlaced rows, LZW-encodes them through CodeWriter and
 * frames the codes with GifSubBlocks. ModuleRun replaces its sink's error_exit and emit_message
 * with static hooks that find the owning run through a process-wide map keyed by the sink address.
 * The hooks record each code and its parameters, then call the saved handlers. The map entry lives
 * from construction until the destructor erases it.
 */
#include "tests/support/module_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

#include <gtest/gtest.h>

namespace {

// Little-endian; only the low 16 bits of value are kept.
void PutLittle16(Bytes& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// ---- GIF ----------------------------------------------------------------------------------------

class CodeWriter {
 public:
  // Packs codes least significant bit first. Fewer than 8 bits stay pending between calls, so a
  // 12-bit code still fits in 32 bits. Example: Put(4, 3) then Put(5, 3) leaves pending 44 with 6
  // bits and nothing written yet.
  void Put(int code, int size) {
    pending_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += size;
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(pending_ & 0xFF));
      pending_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes Finish() {
    // The last partial byte is written with its unused high bits zero.
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(pending_ & 0xFF));
    return out_;
  }

 private:
  Bytes out_;
  uint32_t pending_ = 0;
  int bits_ = 0;
};

// Smallest size code s (0..7) whose table of 2 << s entries holds n colours.
int TableSizeCode(size_t n) {
  // Example: n = 5 tries 2, then 4, then 8 entries and returns 2. n of 0 or 1 gives 0 (2 entries).
  // Anything above 256 still gives 7.
  int code = 0;
  while (code < 7 && (size_t{2} << code) < n) ++code;
  return code;
}

void PutColourTable(Bytes& out, const std::vector<PaletteColour>& table) {
  // Missing entries are written as black. A table over 256 colours loses everything past entry
  // 255.
  size_t entries = size_t{2} << TableSizeCode(table.size());
  for (size_t i = 0; i < entries; ++i) {
    PaletteColour colour = i < table.size() ? table[i] : PaletteColour{0, 0, 0};
    out.push_back(colour.red);
    out.push_back(colour.green);
    out.push_back(colour.blue);
  }
}

}  // namespace

Bytes LzwEncode(const Bytes& indices, int min_code_size, bool end_code) {
  // Example: min_code_size 2 gives clear 4, end 5, first free code 6 and a starting width of 3
  // bits.
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  CodeWriter writer;
  // The code width follows the decoder: it defines one code for every code read after the first
  // since a clear, and widens once its next free code reaches the limit.
  int size = 0, limit = 0, decoder_next = 0, encoder_next = 0;
  bool first = true;
  std::unordered_map<int, int> table;  // prefix code * 256 + byte -> code
  auto reset = [&] {
    size = min_code_size + 1;
    limit = clear << 1;
    decoder_next = clear + 2;
    encoder_next = clear + 2;
    first = true;
    table.clear();
  };
  auto emit = [&](int code) {
    writer.Put(code, size);
    if (code == clear) {
      reset();
      return;
    }
    // The first code after a clear adds no decoder entry, so the encoder's table runs one entry
    // ahead. Example with width 3 and limit 8: the second code makes decoder_next 7, and the third
    // makes it 8, so codes from the fourth on are 4 bits wide.
    if (!first && decoder_next < 4096) {
      decoder_next += 1;
      if (decoder_next >= limit && size < 12) {
        size += 1;
        limit <<= 1;
      }
    }
    first = false;
  };

  // The stream always opens with a clear code, and emitting it sets up the initial state.
  reset();
  emit(clear);
  // Empty indices give only the clear code and, if asked, the end code.
  if (!indices.empty()) {
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      // Prefix codes stay below 4096, so this key fits in an int.
      int key = prefix * 256 + indices[i];
      auto found = table.find(key);
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      emit(prefix);
      if (encoder_next < 4096) {
        table[key] = encoder_next++;
      } else {
        // A full table (4096 codes) is signalled with a clear code at the current width. Encoding
        // then restarts from the byte that did not match.
        emit(clear);
      }
      prefix = indices[i];
    }
    // Flushes the string still being matched.
    emit(prefix);
  }
  if (end_code) emit(end);
  return writer.Finish();
}

// Codes and widths are written exactly as given, so malformed streams can be built by hand.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  CodeWriter writer;
  for (const auto& [code, width] : codes) writer.Put(code, width);
  return writer.Finish();
}

Bytes GifSubBlocks(const Bytes& data) {
  Bytes out;
  // Example: 300 bytes become a 255-byte block, a 45-byte block and the zero terminator. Empty
  // data gives the terminator alone.
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t count = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), data.begin() + at, data.begin() + at + count);
  }
  out.push_back(0);
  return out;
}

Bytes MakeGif(const GifSpec& spec) {
  Bytes out = {'G', 'I', 'F'};
  // The version is cut or space-padded to exactly 3 characters.
  for (int i = 0; i < 3; ++i) out.push_back(i < static_cast<int>(spec.version.size()) ? spec.version[i] : ' ');
  PutLittle16(out, spec.width);
  PutLittle16(out, spec.height);
  bool global = !spec.global_table.empty();
  // Bit 0x80 marks a global table, and the low 3 bits give its size code. Colour resolution and
  // sort bits stay zero.
  out.push_back(static_cast<uint8_t>(global ? 0x80 | TableSizeCode(spec.global_table.size()) : 0));
  out.push_back(0);  // background colour
  out.push_back(spec.aspect);
  if (global) PutColourTable(out, spec.global_table);

  if (spec.transparent_index >= 0) {
    // Graphic Control Extension: introducer, label, size 4, flags with only the transparency bit
    // set, zero delay, the index cut to a byte, then the terminator.
    out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, static_cast<uint8_t>(spec.transparent_index), 0});
  }
  out.insert(out.end(), spec.before_image.begin(), spec.before_image.end());

  out.push_back(0x2C);
  // The image is placed at left 0, top 0 and covers the whole screen.
  PutLittle16(out, 0);
  PutLittle16(out, 0);
  PutLittle16(out, spec.width);
  PutLittle16(out, spec.height);
  bool local = !spec.local_table.empty();
  uint8_t flags = spec.interlaced ? 0x40 : 0;
  if (local) flags |= 0x80 | TableSizeCode(spec.local_table.size());
  out.push_back(flags);
  if (local) PutColourTable(out, spec.local_table);

  // Interlaced rows are stored in four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  Bytes stored = spec.indices;
  // Example: height 5 stores rows in the order 0, 4, 2, 1, 3. Indices must hold at least width x
  // height entries.
  if (spec.interlaced) {
    stored.clear();
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes) {
      for (int row = pass[0]; row < spec.height; row += pass[1]) {
        auto from = spec.indices.begin() + static_cast<size_t>(row) * spec.width;
        stored.insert(stored.end(), from, from + spec.width);
      }
    }
  }
  // Truncates the stored indices. A count above the stored length pads with index 0.
  if (spec.encoded_pixels >= 0) stored.resize(spec.encoded_pixels);
  // The minimum code size byte is written as given, even out of range. The encoder uses a value
  // clamped to 2..11, so a damaged header still gets a code stream.
  out.push_back(static_cast<uint8_t>(spec.min_code_size));
  int code_size = std::clamp(spec.min_code_size, 2, 11);
  Bytes data = GifSubBlocks(spec.code_stream.empty() ? LzwEncode(stored, code_size, spec.end_code)
                                                      : spec.code_stream);
  out.insert(out.end(), data.begin(), data.end());
  // GIF trailer.
  out.push_back(0x3B);
  return out;
}

// ---- Targa --------------------------------------------------------------------------------------

Bytes MakeTarga(const TargaSpec& spec) {
  // The 18-byte header: ID length, map type, image type, map first, map length, entry size, x and
  // y origin 0, width, height, depth, descriptor.
  int map_length = spec.map_length >= 0 ? spec.map_length : static_cast<int>(spec.map.size());
  Bytes out;
  out.push_back(static_cast<uint8_t>(spec.id.size()));
  out.push_back(static_cast<uint8_t>(spec.map_type));
  out.push_back(static_cast<uint8_t>(spec.image_type));
  PutLittle16(out, spec.map_first);
  PutLittle16(out, map_length);
  out.push_back(static_cast<uint8_t>(spec.map_entry_size));
  PutLittle16(out, 0);
  PutLittle16(out, 0);
  PutLittle16(out, spec.width);
  PutLittle16(out, spec.height);
  out.push_back(static_cast<uint8_t>(spec.depth));
  out.push_back(spec.descriptor);
  out.insert(out.end(), spec.id.begin(), spec.id.end());
  for (const PaletteColour& colour : spec.map) {
    out.insert(out.end(), {colour.blue, colour.green, colour.red});
  }
  // map_bytes follows any `map` entries. Both are written when both are given.
  out.insert(out.end(), spec.map_bytes.begin(), spec.map_bytes.end());
  out.insert(out.end(), spec.pixels.begin(), spec.pixels.end());
  return out;
}

Bytes TargaRunLength(const Bytes& pixels, int pixel_size) {
  // Trailing bytes that do not fill a whole pixel are dropped.
  const size_t count = pixels.size() / pixel_size;
  auto same = [&](size_t a, size_t b) {
    return std::memcmp(&pixels[a * pixel_size], &pixels[b * pixel_size], pixel_size) == 0;
  };
  Bytes out;
  size_t at = 0;
  while (at < count) {
    size_t run = 1;
    while (at + run < count && run < 128 && same(at, at + run)) ++run;
    // A run packet holds its count minus 1 with bit 0x80, followed by one pixel.
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + at * pixel_size, pixels.begin() + (at + 1) * pixel_size);
      at += run;
      continue;
    }
    // A raw packet stops before a pixel that begins an equal pair, so that pair becomes a run.
    // Example: pixels A B C C give 0x01 A B, then 0x81 C.
    size_t literal = 1;
    while (at + literal < count && literal < 128 &&
           !(at + literal + 1 < count && same(at + literal, at + literal + 1))) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), pixels.begin() + at * pixel_size,
               pixels.begin() + (at + literal) * pixel_size);
    at += literal;
  }
  return out;
}

// ---- FITS ---------------------------------------------------------------------------------------

std::string FitsCard(const std::string& keyword, const std::string& value) {
  std::string card = keyword;
  if (!value.empty()) {
    // A keyword longer than 8 characters is cut to 8 when a value follows.
    card.resize(8, ' ');
    // A value under 20 characters is right-aligned so it ends in column 30. For example, "T" gets
    // 19 leading spaces. Longer values run on unpadded.
    std::string field = value.size() < 20 ? std::string(20 - value.size(), ' ') + value : value;
    card += "= " + field;
  }
  card.resize(80, ' ');
  return card;
}

Bytes FitsFile(const std::vector<std::string>& cards, const Bytes& data, bool pad_data) {
  Bytes out;
  for (std::string card : cards) {
    // Each card is space-padded or cut to exactly 80 bytes.
    card.resize(80, ' ');
    out.insert(out.end(), card.begin(), card.end());
  }
  // Example: 6 cards (480 bytes) pad to 2880 bytes. An empty card list stays empty.
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  out.insert(out.end(), data.begin(), data.end());
  if (pad_data) out.resize((out.size() + 2879) / 2880 * 2880, 0);
  return out;
}

Bytes MakeFits(int bitpix, int width, int height, const Bytes& data,
               const std::vector<std::string>& extra_cards) {
  std::vector<std::string> cards = {
      FitsCard("SIMPLE", "T"), FitsCard("BITPIX", std::to_string(bitpix)), FitsCard("NAXIS", "2"),
      FitsCard("NAXIS1", std::to_string(width)), FitsCard("NAXIS2", std::to_string(height))};
  cards.insert(cards.end(), extra_cards.begin(), extra_cards.end());
  // END carries no value, so its card is the bare keyword padded to 80 bytes.
  cards.push_back(FitsCard("END"));
  return FitsFile(cards, data);
}

Bytes BigEndian(const std::vector<int64_t>& values, int bytes) {
  Bytes out;
  out.reserve(values.size() * bytes);
  for (int64_t value : values) {
    // Negative values keep their two's-complement low bytes. For example, -1 with bytes 2 gives FF
    // FF.
    uint64_t bits = static_cast<uint64_t>(value);
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      out.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
    }
  }
  return out;
}

Bytes BigEndianReal(const std::vector<double>& values, int bytes) {
  std::vector<int64_t> bits;
  bits.reserve(values.size());
  for (double value : values) {
    // The float's bit pattern is held unsigned, so BigEndian writes exactly its 4 bytes. Any other
    // `bytes` takes the double's 8-byte pattern.
    if (bytes == 4) {
      float f = static_cast<float>(value);
      uint32_t word;
      std::memcpy(&word, &f, sizeof word);
      bits.push_back(word);
    } else {
      int64_t word;
      std::memcpy(&word, &value, sizeof word);
      bits.push_back(word);
    }
  }
  return BigEndian(bits, bytes);
}

std::vector<Bytes> DisplayRows(const ImageRecord& record) {
  std::vector<Bytes> rows;
  for (int y = 0; y < record.height; ++y) {
    // Records store the bottom row first, stride bytes apart, with pixels as blue, green, red.
    // Display row y therefore reads stored row height-1-y and swaps red and blue.
    const uint8_t* stored = record.pixels + static_cast<size_t>(record.height - 1 - y) * record.stride;
    Bytes row;
    for (int x = 0; x < record.width; ++x) row.insert(row.end(), {stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]});
    rows.push_back(row);
  }
  return rows;
}

// ---- Files --------------------------------------------------------------------------------------

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty vector may have no storage at all, and fwrite must not be handed a null pointer.
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked as well, since buffered data may only fail to write when the file is closed.
  return std::fclose(file) == 0 && written;
}

namespace {

// One folder per test process (test cases may run as parallel processes), removed at exit.
class ProcessTempDir {
 public:
  ProcessTempDir()
      : path_(std::filesystem::path(testing::TempDir()) /
              ("flexscale-modules-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  // Removal errors are ignored, so leftover files never fail a test at exit.
  ~ProcessTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
  // The folder is created on the first call and removed at process exit. Names reused within one
  // process overwrite earlier files.
  static ProcessTempDir folder;
  std::string path = (folder.path() / name).string();
  // A failed write marks the test failed but still returns the path.
  if (!WriteFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
  return path;
}

// ---- Running a module without the loader --------------------------------------------------------

namespace {
// The run a sink belongs to: the sink's operations are plain functions.
std::map<const jpeg_error_mgr*, ModuleRun*>& RunsBySink() {
  static std::map<const jpeg_error_mgr*, ModuleRun*> runs;
  return runs;
}
}  // namespace

ModuleRun::ModuleRun(Init init, const Bytes& bytes) {
  jpeg_error_mgr* err = &reader_.sink.pub;
  // Registered before init and start_input, so codes reported while the module is created are
  // recorded too.
  RunsBySink()[err] = this;
  error_exit_ = err->error_exit;
  emit_message_ = err->emit_message;
  err->error_exit = RecordError;
  err->emit_message = RecordMessage;
  source_ = init(&reader_.ctx);
  source_->src.input_file = reader_.OpenBytes(bytes);
  source_->src.start_input(&reader_.ctx, &source_->src);
  // Counts start_input as clean only when it raised no warning.
  started_ = reader_.sink.pub.num_warnings == 0;
}

ModuleRun::~ModuleRun() { RunsBySink().erase(&reader_.sink.pub); }

void ModuleRun::RecordError(j_common_ptr cinfo) {
  // at() throws if the sink is not registered to a live run.
  ModuleRun* run = RunsBySink().at(cinfo->err);
  run->errors_.push_back(cinfo->err->msg_code);
  // Copies the first 8 integer parameters as they stand at report time. The saved handler is then
  // called, as the module would see without the hook.
  run->parameters_.push_back({cinfo->err->msg_code, {cinfo->err->msg_parm.i, cinfo->err->msg_parm.i + 8}});
  run->error_exit_(cinfo);
}

void ModuleRun::RecordMessage(j_common_ptr cinfo, int level) {
  ModuleRun* run = RunsBySink().at(cinfo->err);
  (level <= 0 ? run->warnings_ : run->traces_).push_back(cinfo->err->msg_code);
  run->parameters_.push_back({cinfo->err->msg_code, {cinfo->err->msg_parm.i, cinfo->err->msg_parm.i + 8}});
  run->emit_message_(cinfo, level);
}

std::vector<int> ModuleRun::parameters(int code) const {
  // Searches newest first, so a code reported more than once yields its latest parameters. A code
  // never reported yields an empty vector.
  for (auto it = parameters_.rbegin(); it != parameters_.rend(); ++it) {
    if (it->first == code) return it->second;
  }
  return {};
}

unsigned ModuleRun::NextRow(Bytes* row) {
  if (!realized_) {
    // The virtual arrays are realized once, before the first row is read, as the driver does after
    // start_input.
    reader_.ctx.mem->realize_virt_arrays(reader_.common());
    realized_ = true;
  }
  unsigned got = source_->src.get_pixel_rows(&reader_.ctx, &source_->src);
  row->clear();
  // Only buffer[0] is copied, 3 bytes per pixel, even when the call reports more than one row.
  if (got > 0) row->assign(source_->buffer[0], source_->buffer[0] + 3 * reader_.ctx.image_width);
  return got;
}

std::vector<Bytes> ModuleRun::Rows() {
  std::vector<Bytes> rows;
  Bytes row;
  for (int y = 0; y < height(); ++y) {
    // Stops at the first call that delivers nothing, so a short picture gives fewer than height()
    // rows.
    if (NextRow(&row) == 0) break;
    rows.push_back(row);
  }
  return rows;
}

// The destructor does not call this, so tests that need finish_input must call it themselves.
void ModuleRun::Finish() { source_->src.finish_input(&reader_.ctx, &source_->src); }
