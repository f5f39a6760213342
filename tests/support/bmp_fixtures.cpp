/*
 * Builds BMP files byte by byte from a BmpSpec and predicts the colours a reader should return for
 * them. MakeBmp asks BmpPaletteEntries how many palette entries to write and BmpStoredValue what
 * each pixel holds. BmpExpectedColour uses the same two functions, so the file and its expected
 * colours stay in step. RecordColour reads a loaded record back as 0xRRGGBB so the two can be
 * compared.
 */
#include "tests/support/bmp_fixtures.h"

#include <cstdlib>

namespace {

// Little-endian, as BMP stores every field: 0x1234 becomes the bytes 34 12, each uint8_t cast
// keeping only the low byte.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}
// Low half first, so put32(0x00010203) writes 03 02 01 00.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

// Each channel varies with the index, so neighbouring entries differ. Index 1 gives red 48, green
// 254 and blue 94, which is 0x30FE5E.
uint32_t BmpDefaultColour(int index) {
  uint32_t i = uint32_t(index);
  return ((i * 37 + 11) & 0xFF) << 16 | ((255 - i) & 0xFF) << 8 | ((i * 91 + 3) & 0xFF);
}

int BmpPaletteEntries(const BmpSpec& spec) {
  if (spec.palette_entries >= 0) return spec.palette_entries;
  // Depths above 8, 24 among them, write no palette unless palette_entries asks for one.
  if (spec.bits == 24 || spec.bits > 8) return 0;
  // colours_used counts only when positive and the header has the field, which a 12-byte header
  // lacks. Otherwise the full 1 << bits is written, for example 16 at 4 bits.
  if (spec.header_size != 12 && spec.colours_used > 0) return spec.colours_used;
  return 1 << spec.bits;
}

uint32_t BmpStoredValue(const BmpSpec& spec, int x, int y) {
  // spec.pixels is read top row first and row by row.
  if (!spec.pixels.empty()) return spec.pixels[size_t(y) * size_t(spec.width) + size_t(x)];
  // Generated 24-bit colour: at (1, 2) red is 50, green 125 and blue 60, so 0x327D3C.
  if (spec.bits == 24)
    return uint32_t((x * 40 + 10) & 0xFF) << 16 | uint32_t((y * 60 + 5) & 0xFF) << 8 |
           uint32_t(((x + y) * 20) & 0xFF);
  if (spec.bits < 1 || spec.bits > 8) return 0;  // 16 and 32 bits: only the pixels given
  int entries = BmpPaletteEntries(spec);
  int levels = 1 << spec.bits;
  // Indices stay below a palette shorter than 2^bits, so generated pixels always name a written
  // entry. With 8 bits and 10 entries, (5, 2) stores (5 + 6) % 10 = 1.
  int modulus = entries > 0 && entries < levels ? entries : levels;
  return uint32_t((x + 3 * y) % modulus);
}

uint32_t BmpExpectedColour(const BmpSpec& spec, int x, int y) {
  uint32_t value = BmpStoredValue(spec, x, y);
  if (spec.bits == 24) return value;
  // An index at or past the written palette expects black, whether it was generated or given in
  // spec.pixels.
  if (int(value) >= BmpPaletteEntries(spec)) return 0;
  // Same choice as MakeBmp's palette loop, so the expected colour matches what was written for
  // that entry.
  return value < spec.palette.size() ? spec.palette[value] : BmpDefaultColour(int(value));
}

std::vector<uint8_t> MakeBmp(const BmpSpec& spec) {
  // Any header size outside the five listed is written as 40.
  const int header_size = spec.header_size == 12 || spec.header_size == 64 ||
                                  spec.header_size == 108 || spec.header_size == 124
                              ? spec.header_size
                              : 40;
  // Masks follow the header only for a 40-byte header. V4 and V5 keep them inside the header, and
  // 12 and 64 write none.
  const int mask_bytes = header_size == 40 ? int(spec.masks.size()) * 4 : 0;
  // OS/2 1.x entries are 3 bytes (blue, green, red); the others have a fourth, zero byte.
  const int entry_size = header_size == 12 ? 3 : 4;
  const int entries = BmpPaletteEntries(spec);
  const int height = std::abs(spec.height);
  // Rows are padded to a multiple of 4 bytes. Width 5 at 4 bits uses 3 bytes, padded to 4; width 5
  // at 24 bits uses 15, padded to 16.
  const int64_t used = (int64_t(spec.width) * spec.bits + 7) / 8;
  const int64_t row_width = spec.width > 0 ? (used + 3) / 4 * 4 : 0;
  const int64_t natural_offset = 14 + header_size + mask_bytes + int64_t(entries) * entry_size;
  const int64_t data_size = spec.pixel_data.empty() ? row_width * height : int64_t(spec.pixel_data.size());

  std::vector<uint8_t> out;
  put16(out, spec.magic);
  // The size field leaves out extra_offset. Only bfOffBits, two fields on, moves with it.
  put32(out, uint32_t(natural_offset + data_size));
  put32(out, 0);
  put32(out, uint32_t(natural_offset + spec.extra_offset));
  put32(out, uint32_t(header_size));
  // The 12-byte header keeps width and height in 16 bits, so a negative height is written as its
  // two's-complement low half.
  if (header_size == 12) {
    put16(out, uint32_t(spec.width));
    put16(out, uint32_t(spec.height));
    put16(out, uint32_t(spec.planes));
    put16(out, uint32_t(spec.bits));
  } else {
    put32(out, uint32_t(spec.width));
    put32(out, uint32_t(spec.height));
    put16(out, uint32_t(spec.planes));
    put16(out, uint32_t(spec.bits));
    put32(out, spec.compression);
    put32(out, 0);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, uint32_t(spec.colours_used));
    put32(out, 0);
    // V4 and V5 have four masks in fixed places followed by the colour-space type, with zeros for
    // masks not given.
    if (header_size >= 108) {
      for (size_t i = 0; i < 4; ++i) put32(out, i < spec.masks.size() ? spec.masks[i] : 0);
      put32(out, 0x73524742);  // "sRGB"
    } else {
      for (uint32_t mask : spec.masks) put32(out, mask);
    }
    // OS/2 2.x fields and the colour-space data of V4 and V5 headers, all ignored
    out.resize(size_t(14 + header_size + mask_bytes), 0x5A);
  }
  for (int i = 0; i < entries; ++i) {
    uint32_t colour = size_t(i) < spec.palette.size() ? spec.palette[size_t(i)] : BmpDefaultColour(i);
    out.push_back(uint8_t(colour));
    out.push_back(uint8_t(colour >> 8));
    out.push_back(uint8_t(colour >> 16));
    if (entry_size == 4) out.push_back(0);
  }
  // A positive offset is filled with gap bytes, so the pixel data still starts where bfOffBits
  // points.
  if (spec.extra_offset > 0) out.resize(out.size() + size_t(spec.extra_offset), 0xEE);
  // Given pixel data is written in place of any generated rows, whatever bits and pixels say.
  if (!spec.pixel_data.empty()) {
    out.insert(out.end(), spec.pixel_data.begin(), spec.pixel_data.end());
    return out;
  }

  for (int stored = 0; stored < height; ++stored) {
    // Bottom-up unless the height is negative.
    int y = spec.height < 0 ? stored : height - 1 - stored;
    std::vector<uint8_t> row(size_t(row_width), 0);
    // Depths the reader refuses get rows of zeros.
    for (int x = 0; x < spec.width; ++x) {
      uint32_t value = BmpStoredValue(spec, x, y);
      if (spec.bits == 24) {
        row[size_t(x) * 3] = uint8_t(value);
        row[size_t(x) * 3 + 1] = uint8_t(value >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(value >> 16);
      } else if (spec.bits == 16 || spec.bits == 32) {
        // Low byte first. With no spec.pixels, BmpStoredValue gives 0 at these depths.
        for (int i = 0; i < spec.bits / 8; ++i) row[size_t(x * spec.bits / 8 + i)] = uint8_t(value >> (8 * i));
      } else if (spec.bits == 1 || spec.bits == 2 || spec.bits == 4 || spec.bits == 8) {
        int per_byte = 8 / spec.bits;
        // The leftmost pixel sits in the high bits. At 4 bits x = 0 shifts by 4 and x = 1 by 0; at
        // 1 bit x = 2 shifts by 5.
        int shift = 8 - spec.bits * (1 + x % per_byte);
        // The mask drops bits above the depth, so a large value from spec.pixels cannot spill into
        // the neighbouring pixel.
        row[size_t(x / per_byte)] |= uint8_t((value & ((1u << spec.bits) - 1)) << shift);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

uint32_t RecordColour(const ImageRecord& record, int x, int y) {
  // Records store rows bottom-up: top-row y is stored row height - 1 - y, and stride steps over
  // the row padding.
  const uint8_t* row = record.pixels + size_t(record.height - 1 - y) * size_t(record.stride);
  if (record.info.biBitCount == 8) {
    const RgbQuad& entry = record.palette[row[x]];
    return uint32_t(entry.rgbRed) << 16 | uint32_t(entry.rgbGreen) << 8 | entry.rgbBlue;
  }
  const uint8_t* pixel = row + size_t(x) * 3;
  // 24-bit pixels are stored blue, green, red.
  return uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
}
