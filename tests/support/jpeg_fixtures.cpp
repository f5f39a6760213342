/*
 * Encodes a JpegSpec into an in-memory JPEG with libjpeg. It sets the colour space, markers,
 * quality, progression and restart interval, then writes one scanline at a time from pixels built
 * out of the spec. Markers go in after jpeg_start_compress and before the first scanline, which is
 * the only window libjpeg allows for them.
 */
#include "tests/support/jpeg_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

std::vector<uint8_t> MakeJpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // libjpeg allocates data and sets size as it writes. The bytes are copied out and the buffer
  // freed with std::free at the end.
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = JDIMENSION(spec.width);
  cinfo.image_height = JDIMENSION(spec.height);
  int components = 3;
  switch (spec.kind) {
    case JpegKind::Colour: cinfo.in_color_space = JCS_RGB; break;
    case JpegKind::Grey: cinfo.in_color_space = JCS_GRAYSCALE; components = 1; break;
    case JpegKind::Cmyk:
    // YCCK is fed as CMYK; jpeg_set_colorspace then makes the library store it as YCCK.
    case JpegKind::Ycck: cinfo.in_color_space = JCS_CMYK; components = 4; break;
  }
  cinfo.input_components = components;
  // jpeg_set_defaults resets the colour space, the Adobe marker and the quality, so each override
  // comes after it.
  jpeg_set_defaults(&cinfo);
  if (spec.kind == JpegKind::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (!spec.adobe_marker) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_in_rows = spec.restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  if (!spec.app1.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.app1.data(), unsigned(spec.app1.size()));
  if (!spec.icc_profile.empty())
    jpeg_write_icc_profile(&cinfo, spec.icc_profile.data(), unsigned(spec.icc_profile.size()));
  std::vector<JSAMPLE> row(size_t(spec.width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = int(cinfo.next_scanline);
    for (int x = 0; x < spec.width; ++x) {
      JSAMPLE* pixel = &row[size_t(x) * components];
      // Overrides apply in order: colour, then gradient replaces red and green, noise replaces all
      // three, and levels replaces red, the one sample grey uses.
      std::array<uint8_t, 3> rgb = spec.colour;
      if (spec.gradient) {
        // Width 16: x = 15 gives 255 and x = 1 gives 17.
        rgb[0] = uint8_t(spec.width > 1 ? x * 255 / (spec.width - 1) : 0);
        rgb[1] = uint8_t(spec.height > 1 ? y * 255 / (spec.height - 1) : 0);
      }
      if (spec.noise) {
        // The pixel's index times a fixed constant, with its top three bytes taken as red, green
        // and blue.
        uint32_t h = uint32_t(y * spec.width + x) * 2654435761u;
        rgb = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8)};
      }
      if (!spec.levels.empty()) rgb[0] = spec.levels[size_t(y) * size_t(spec.width) + size_t(x)];
      // Only CMYK and YCCK have a fourth sample, filled with black.
      for (int c = 0; c < components; ++c) pixel[c] = c < 3 ? rgb[size_t(c)] : spec.black;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(data, data + size);
  jpeg_destroy_compress(&cinfo);
  std::free(data);
  return bytes;
}
