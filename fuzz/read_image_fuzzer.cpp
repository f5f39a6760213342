// Fuzzes read_image_file through one reader, chosen at build time by its format's name in the format
// table (FUZZ_FORMAT: "jpeg", "bmp", "gif", ...): the input file gets that format's usual extension,
// which routes it to the reader. The input's last byte also picks the load flags, so the palette,
// grey, reduction and snapping paths are reached from the same files; the file handed to the reader
// is the whole input, that byte included. Files sealed with FUZZ_KEY open as containers.
#include <cstdint>
#include <cstdlib>

#include "fuzz/scratch_file.h"
#include "image/PixelMemory.h"
#include "platform/pixel_blocks.h"
#include "readers/loader.h"
#include "readers/reader.h"

#ifndef FUZZ_FORMAT
#error "FUZZ_FORMAT must name the reader's format"
#endif

namespace {

const char* const FUZZ_KEY = "fuzz key";

uint32_t FlagsFrom(uint8_t selector) {
  static const uint32_t choices[8] = {LOAD_GREY,         LOAD_QUANTIZE,      LOAD_FIT,
                                      LOAD_FIT_LARGER,   LOAD_FIXED_PALETTE, LOAD_HOST_PALETTE,
                                      LOAD_SNAP_PALETTE, LOAD_NO_QUANTIZE};
  // Carried along like the window's own bits; turning and profile conversion are on, as in the window.
  uint32_t flags = LOAD_WINDOW_BITS | LOAD_ORIENT | LOAD_TO_SRGB;
  for (int bit = 0; bit < 8; ++bit)
    if (selector & (1u << bit)) flags |= choices[bit];
  return flags;
}

// What every caller of the loader relies on: a record that claims a picture holds a block of
// stride x height bytes laid out as the header says.
void CheckRecord(const ImageRecord& record) {
  if (record.width < 1) return;
  if (!record.pixels || record.height < 1) std::abort();
  const BitmapInfoHeader& info = record.info;
  if (info.biBitCount != 8 && info.biBitCount != 24) std::abort();
  if (info.biWidth != record.width || info.biHeight != record.height) std::abort();
  if (record.stride != StrideFor(record.width, info.biBitCount)) std::abort();
  if (record.scale_denom != 1 && record.scale_denom != 2 && record.scale_denom != 4 &&
      record.scale_denom != 8)
    std::abort();
  // Touch both ends of the block: the sanitizer reports a block smaller than the header claims.
  const volatile uint8_t* pixels = record.pixels;
  uint64_t last = static_cast<uint64_t>(record.stride) * static_cast<uint64_t>(record.height) - 1;
  (void)pixels[0];
  (void)pixels[last];
}

// The usual extension of the format being fuzzed; a name the table lacks is a build fault.
const char* FuzzExtension() {
  const picture_format* format = format_named(FUZZ_FORMAT);
  if (!format) std::abort();
  return format->extensions[0];
}

}  // namespace

// Pixel memory above 128 MB is refused as if the system had run out: headers claiming big pictures
// then take the out-of-memory path instead of clearing hundreds of megabytes per input, which keeps
// the fuzzer fast. Sizes past the picture limit are still refused before any allocation.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetBlockSizeLimitForTesting(uint64_t{128} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile file(FuzzExtension());
  uint32_t flags = FlagsFrom(size ? data[size - 1] : 0);
  const char* path = file.Write(data, size);

  ImageRecord record{};
  read_image_file(path, 64, 48, record, flags, FUZZ_KEY);
  CheckRecord(record);
  FreePixels(record);
  return 0;
}
