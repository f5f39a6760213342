/*
 * Writes LibraryPicture samples into PNG, TIFF, still and animated WebP, and HEIF or AVIF files
 * with each format's own library, and works out the 8-bit RGB rows a reader should deliver for
 * them. RampPicture makes the samples; the Make functions return the whole file as bytes and
 * report library errors through ADD_FAILURE. One exception: MakeHeif returns empty bytes without a
 * failure when no encoder exists for the format. ExpectedRows and RecordRows both give rows top
 * row first as red, green, blue, so LargestDifference can compare a picture with a loaded record.
 */
#include "tests/support/library_files.h"

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pictures.h"
#include "tests/support/scratch_files.h"

// Samples are interleaved with the channel fastest, row after row. For 2 and 4 channels the last
// channel is alpha.
LibraryPicture RampPicture(int width, int height, int channels, int bits) {
  LibraryPicture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.bits = bits;
  // The largest sample: 1 at 1 bit, 255 at 8, 65535 at 16.
  const uint32_t top = (1u << bits) - 1;
  const bool alpha = channels == 2 || channels == 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        uint32_t value;
        // Alpha falls from top at x = 0 to 0 at the last column; a one-column picture stays
        // opaque. Width 5 at 8 bits: x = 2 gives 255 − 510 / 4 = 128.
        if (alpha && c == channels - 1)
          value = width > 1 ? top - top * uint32_t(x) / uint32_t(width - 1) : top;
        else  // a different prime stride per channel: neighbours and channels all differ
          value = (uint32_t(x) * 37u + uint32_t(y) * 101u + uint32_t(c) * 71u) * 997u % (top + 1);
        // At 8 bits, red of pixel (1, 0) is 37 · 997 = 36889, and 36889 mod 256 = 25.
        picture.samples.push_back(uint16_t(value));
      }
  return picture;
}

// ---- PNG ------------------------------------------------------------------------------------------

namespace {

// libpng's write callback: it appends to the Bytes set as the io pointer by png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, so a flush has nothing to do.
void PngFlush(png_structp) {}

// Samples packed as the file stores them: big-endian 16-bit, or bits below 8 packed from the left.
Bytes PackedRow(const LibraryPicture& p, int y) {
  const int per_row = p.width * p.channels;
  const uint16_t* in = p.samples.data() + size_t(y) * per_row;
  Bytes row;
  if (p.bits == 16) {
    for (int i = 0; i < per_row; ++i) {
      row.push_back(uint8_t(in[i] >> 8));
      row.push_back(uint8_t(in[i]));
    }
  } else if (p.bits == 8) {
    for (int i = 0; i < per_row; ++i) row.push_back(uint8_t(in[i]));
  } else {
    // Bits below 8: the row is zeroed first, since samples are OR-ed into it.
    row.assign((size_t(per_row) * p.bits + 7) / 8, 0);
    for (int i = 0; i < per_row; ++i) {
      const int bit = i * p.bits;
      // Sample i starts i · bits from the left. At 2 bits, i = 1 goes into byte 0 shifted by 4,
      // and i = 4 into byte 1 shifted by 6.
      row[size_t(bit / 8)] |= uint8_t(in[i] << (8 - p.bits - bit % 8));
    }
  }
  return row;
}

}  // namespace

Bytes MakePng(const LibraryPicture& picture, bool interlaced) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any write error, and the partial output is dropped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the picture";
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // Indexed by channel count 1 to 4; entry 0 is never used.
  static const int colour_types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  // A palette replaces the channel count's colour type. Samples then hold indices, as ExpectedRows
  // reads them.
  const int colour_type =
      picture.palette.empty() ? colour_types[picture.channels] : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bits,
               colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const PaletteColour& c : picture.palette) palette.push_back({c.red, c.green, c.blue});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  // Entries past the end of palette_alpha stay opaque, as PNG treats a short tRNS.
  if (!picture.palette_alpha.empty())
    png_set_tRNS(png, info, picture.palette_alpha.data(), int(picture.palette_alpha.size()), nullptr);
  if (!picture.icc_profile.empty())
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, picture.icc_profile.data(),
                 png_uint_32(picture.icc_profile.size()));
  // IHDR, PLTE, tRNS and iCCP are written here, before any image data.
  png_write_info(png, info);
  std::vector<Bytes> rows;
  // Rows are packed first and kept in rows, so the pointers stay valid while png_write_image runs
  // any Adam7 passes itself.
  for (int y = 0; y < picture.height; ++y) rows.push_back(PackedRow(picture, y));
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- TIFF -----------------------------------------------------------------------------------------

Bytes MakeTiff(const std::vector<LibraryPicture>& pages, TiffLayout layout,
               bool premultiplied_alpha) {
  // The atomic counter gives every call in the process its own file name, even when called from
  // several threads.
  static std::atomic<int> counter{0};
  // libtiff writes through a path, so an empty temporary file is made first and its bytes read
  // back at the end.
  const std::string path = WriteTempFile("made-" + std::to_string(counter++) + ".tif", {});
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) {
    ADD_FAILURE() << "libtiff cannot write " << path;
    return {};
  }
  for (const LibraryPicture& p : pages) {
    const bool palette = !p.palette.empty();
    const bool colour = p.channels >= 3;
    const bool alpha = p.channels == 2 || p.channels == 4;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.channels));
    // Palette first, then three or more channels as RGB, otherwise grey.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 palette ? PHOTOMETRIC_PALETTE : colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 layout == TiffLayout::Planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (alpha) {
      uint16_t kind = premultiplied_alpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (palette) {
      // The colour map needs 2^bits entries per channel: unused ones stay zero and extra palette
      // entries are dropped. Times 257 spans the 16-bit range, so 255 becomes 65535.
      std::vector<uint16_t> red(size_t(1) << p.bits), green(red.size()), blue(red.size());
      for (size_t i = 0; i < p.palette.size() && i < red.size(); ++i) {
        red[i] = uint16_t(p.palette[i].red * 257);
        green[i] = uint16_t(p.palette[i].green * 257);
        blue[i] = uint16_t(p.palette[i].blue * 257);
      }
      TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (!p.icc_profile.empty())
      TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(p.icc_profile.size()), p.icc_profile.data());
    // JPEG uses 16-row strips. The other layouts use Deflate, with 3-row strips for ShortStrips
    // only and libtiff's default strip height otherwise.
    if (layout == TiffLayout::Jpeg) {
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    } else {
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      if (layout == TiffLayout::ShortStrips) TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3u);
    }
    if (layout == TiffLayout::Tiles) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
      const int bytes_per_sample = p.bits == 16 ? 2 : 1;
      // One tile holds 16 × 16 pixels of every channel. It is zeroed before each fill, so the part
      // of an edge tile past the picture is written as zeros.
      std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
      for (int ty = 0; ty < p.height; ty += 16)
        for (int tx = 0; tx < p.width; tx += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = ty; y < ty + 16 && y < p.height; ++y)
            for (int x = tx; x < tx + 16 && x < p.width; ++x)
              for (int c = 0; c < p.channels; ++c) {
                const uint16_t v = p.samples[(size_t(y) * p.width + x) * p.channels + c];
                // Offset in samples within the tile, channel fastest. memcpy copies 16-bit samples
                // in the machine's byte order, the order libtiff takes buffers in.
                const size_t at = ((size_t(y - ty) * 16 + (x - tx)) * p.channels + c);
                if (bytes_per_sample == 2)
                  std::memcpy(&tile[at * 2], &v, 2);
                else
                  tile[at] = uint8_t(v);
              }
          // Each tile is addressed by its top-left pixel, with plane 0.
          TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
        }
    } else {
      // Separate planes are written one whole plane after the other.
      const int planes = layout == TiffLayout::Planes ? p.channels : 1;
      // Contiguous layouts set planes to 1, so the channel loop runs once.
      for (int c = 0; c < planes; ++c)
        for (int y = 0; y < p.height; ++y) {
          if (layout == TiffLayout::Planes) {
            Bytes row;
            for (int x = 0; x < p.width; ++x) {
              const uint16_t v = p.samples[(size_t(y) * p.width + x) * p.channels + c];
              if (p.bits == 16) {
                row.resize(row.size() + 2);
                std::memcpy(&row[row.size() - 2], &v, 2);
              } else {
                row.push_back(uint8_t(v));
              }
            }
            // A plane row holds one sample per pixel and is written to plane c.
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(c));
          } else if (p.bits == 16) {
            // Contiguous 16-bit rows are the samples as they stand, in the machine's byte order.
            std::vector<uint16_t> row(p.samples.begin() + ptrdiff_t(y) * p.width * p.channels,
                                      p.samples.begin() + ptrdiff_t(y + 1) * p.width * p.channels);
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
          } else {
            // 8 bits and below reuse the PNG packing, which matches TIFF's default order of the
            // leftmost pixel in the high bits.
            Bytes row = PackedRow(p, y);
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
          }
        }
    }
    // Closes the current page; the next page's fields start a new directory.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return ReadWholeFile(path);
}

// ---- WebP -----------------------------------------------------------------------------------------

namespace {
// Keeps the low byte of each sample, so the WebP and HEIF writers take 8-bit pictures.
Bytes EightBitSamples(const LibraryPicture& p) {
  Bytes bytes;
  for (uint16_t v : p.samples) bytes.push_back(uint8_t(v));
  return bytes;
}
}  // namespace

Bytes MakeWebp(const LibraryPicture& picture, bool lossless, int quality) {
  const Bytes samples = EightBitSamples(picture);
  // Interleaved rows with no padding.
  const int stride = picture.width * picture.channels;
  uint8_t* output = nullptr;
  size_t size = 0;
  // Four channels are encoded as RGBA, any other count as RGB.
  const bool alpha = picture.channels == 4;
  if (lossless)
    size = alpha ? WebPEncodeLosslessRGBA(samples.data(), picture.width, picture.height, stride, &output)
                 : WebPEncodeLosslessRGB(samples.data(), picture.width, picture.height, stride, &output);
  else
    size = alpha ? WebPEncodeRGBA(samples.data(), picture.width, picture.height, stride, float(quality), &output)
                 : WebPEncodeRGB(samples.data(), picture.width, picture.height, stride, float(quality), &output);
  Bytes file(output, output + size);
  WebPFree(output);
  if (file.empty()) ADD_FAILURE() << "libwebp could not encode the picture";
  // Without a profile, the encoder's output is returned as it is.
  if (file.empty() || picture.icc_profile.empty()) return file;
  // The profile goes into an ICCP chunk of the extended layout, by libwebp's muxer.
  const WebPData bitstream = {file.data(), file.size()};
  const WebPData profile = {picture.icc_profile.data(), picture.icc_profile.size()};
  // The mux reads the bitstream from file without copying it; the profile chunk is copied, as the
  // last argument 1 asks.
  WebPMux* mux = WebPMuxCreate(&bitstream, 0);
  WebPData assembled;
  WebPDataInit(&assembled);
  // When the mux cannot be made or the chunk cannot be set, assembled stays empty, so the returned
  // file is empty.
  if (!mux || WebPMuxSetChunk(mux, "ICCP", &profile, 1) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
    ADD_FAILURE() << "libwebp could not add the profile";
  file.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return file;
}

// Every frame shares the first frame's canvas size; an empty list throws out of frames.at.
Bytes MakeAnimatedWebp(const std::vector<LibraryPicture>& frames) {
  const LibraryPicture& first = frames.at(0);
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(first.width, first.height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  // Lossless, so every frame's pixels come back exactly.
  config.lossless = 1;
  int timestamp = 0;
  for (const LibraryPicture& frame : frames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = frame.width;
    picture.height = frame.height;
    picture.use_argb = 1;
    const Bytes samples = EightBitSamples(frame);
    if (frame.channels == 4)
      WebPPictureImportRGBA(&picture, samples.data(), frame.width * 4);
    else
      WebPPictureImportRGB(&picture, samples.data(), frame.width * 3);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    // Timestamps are in milliseconds, so each frame lasts 100 ms.
    timestamp += 100;
  }
  // A null frame closes the animation at the final timestamp, which gives the last frame its 100
  // ms.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  if (file.empty()) ADD_FAILURE() << "libwebp could not encode the animation";
  return file;
}

// ---- HEIF -----------------------------------------------------------------------------------------

namespace {
// libheif's write callback: it appends to the Bytes passed as user and always reports success.
heif_error HeifWrite(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}
}  // namespace

Bytes MakeHeif(const LibraryPicture& picture, bool avif, int quality, bool fastest) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_error error = heif_context_get_encoder_for_format(
      context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
  // With no encoder for the format, empty bytes are returned and no failure is recorded.
  if (error.code != heif_error_Ok) {
    heif_context_free(context);
    return {};
  }
  heif_encoder_set_lossy_quality(encoder, quality);
  // Parameters an encoder does not know are refused and change nothing.
  if (fastest) heif_encoder_set_parameter(encoder, avif ? "speed" : "preset", avif ? "9" : "ultrafast");
  const bool alpha = picture.channels == 4;
  heif_image* image = nullptr;
  heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
  // One interleaved 8-bit plane holds all channels. Its stride may exceed width × channels, so
  // rows are copied using it.
  heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < picture.height; ++y)
    for (int i = 0; i < picture.width * picture.channels; ++i)
      plane[size_t(y) * stride + i] = uint8_t(picture.samples[size_t(y) * picture.width * picture.channels + i]);
  if (!picture.icc_profile.empty())
    heif_image_set_raw_color_profile(image, "prof", picture.icc_profile.data(),
                                     picture.icc_profile.size());
  // An nclx_primaries of 0 writes no nclx box. Otherwise the transfer comes from nclx_transfer,
  // the matrix coefficients are fixed at 6 and the range is full.
  if (picture.nclx_primaries) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(picture.nclx_primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(picture.nclx_transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  // libheif leaves the nclx colour box out of HEVC files unless told (an older macOS refused it).
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->macOS_compatibility_workaround_no_nclx_profile = 0;
  error = heif_context_encode_image(context, image, encoder, options, nullptr);
  heif_encoding_options_free(options);
  Bytes out;
  if (error.code == heif_error_Ok) {
    // Writer version 1, with HeifWrite appending the file to out.
    heif_writer writer{1, HeifWrite};
    heif_context_write(context, &writer, &out);
  } else {
    ADD_FAILURE() << "libheif could not encode: " << error.message;
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return out;
}

// ---- Expectations ---------------------------------------------------------------------------------

std::vector<Bytes> ExpectedRows(const LibraryPicture& p, uint32_t background) {
  // ExpectedRows scales every sample to 8 bits and blends it over background by its alpha.
  const double top = double((1u << p.bits) - 1);
  // Rounded scaling to 0–255: at 16 bits 32768 becomes lround(127.502) = 128, and at 1 bit a 1
  // becomes 255.
  auto eight = [&](uint16_t v) { return int(std::lround(v * 255.0 / top)); };
  // The background is 0xRRGGBB, split into red, green and blue.
  const int bg[3] = {int(background >> 16 & 255), int(background >> 8 & 255), int(background & 255)};
  std::vector<Bytes> rows;
  for (int y = 0; y < p.height; ++y) {
    Bytes row;
    for (int x = 0; x < p.width; ++x) {
      const uint16_t* s = &p.samples[(size_t(y) * p.width + x) * p.channels];
      int rgb[3], alpha = 255;
      if (!p.palette.empty()) {
        // palette.at throws for an index past the palette.
        const PaletteColour& c = p.palette.at(s[0]);
        rgb[0] = c.red;
        rgb[1] = c.green;
        rgb[2] = c.blue;
        if (s[0] < p.palette_alpha.size()) alpha = p.palette_alpha[s[0]];
      } else {
        const bool colour = p.channels >= 3;
        // Grey copies channel 0 into all three.
        for (int c = 0; c < 3; ++c) rgb[c] = eight(s[colour ? c : 0]);
        if (p.channels == 2 || p.channels == 4) alpha = eight(s[p.channels - 1]);
      }
      // Blend over the background: colour 200 with alpha 128 over 0 gives lround(25600 / 255) =
      // 100.
      for (int c = 0; c < 3; ++c)
        row.push_back(uint8_t(std::lround((rgb[c] * alpha + bg[c] * (255.0 - alpha)) / 255.0)));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<Bytes> RecordRows(const ImageRecord& record) {
  std::vector<Bytes> rows;
  // Records store rows bottom-up, so counting y down from height - 1 gives top-row-first output;
  // each pixel's three bytes are taken in reverse order.
  for (int y = record.height - 1; y >= 0; --y) {
    Bytes row;
    for (int x = 0; x < record.width; ++x) {
      const uint8_t* p = RowPixel(record, y, x);
      row.insert(row.end(), {p[2], p[1], p[0]});
    }
    rows.push_back(row);
  }
  return rows;
}

int LargestDifference(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  // A different row count or row length counts as the largest difference, 255.
  if (a.size() != b.size()) return 255;
  int largest = 0;
  for (size_t y = 0; y < a.size(); ++y) {
    if (a[y].size() != b[y].size()) return 255;
    for (size_t i = 0; i < a[y].size(); ++i) largest = std::max(largest, std::abs(a[y][i] - b[y][i]));
  }
  return largest;
}
