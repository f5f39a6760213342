/*
 * Maps format numbers to extensions and titles, finds the format for a file name, words each write
 * status, and sends encode_picture on to the per-format encoders. kFormats is indexed by
 * PictureFormat, and FORMAT_COUNT is the answer when no format fits. The caller's settings become
 * each encoder's parameter here: a clamped or default quality for JPEG and WebP, and a Deflate
 * level for PNG. BMP has no case in encode_picture.
 */
#include "writers/picture_writer.h"

#include <algorithm>
#include <cctype>

#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"
#include "writers/tiff_writer.h"
#include "writers/webp_writer.h"

namespace {

struct FormatEntry {
  const char* extension;  // the one a batch gives its outputs
  const char* title;
  const char* other_extension;  // also accepted, or null
};

// The order must follow PictureFormat, since the format number is the index.
constexpr FormatEntry kFormats[FORMAT_COUNT] = {
    {"bmp", "BMP", nullptr},   {"png", "PNG", nullptr},   {"jpg", "JPEG", "jpeg"},
    {"tif", "TIFF", "tiff"},   {"webp", "WebP", nullptr},
};

constexpr int kDefaultQuality = 90;
constexpr int kDefaultPngLevel = 6;

int PngLevel(const WriteSettings& settings) {
  // An explicit level of 0 or more wins over quality; 12 is capped to 9.
  if (settings.png_level >= 0) return std::min(settings.png_level, 9);
  // The tens of the quality: 75 gives 7, 100 gives 10 and is capped to 9, and 5 gives 0.
  if (settings.quality > 0) return std::min(settings.quality / 10, 9);
  return kDefaultPngLevel;
}

int Quality(const WriteSettings& settings) {
  // 150 is capped to 100; 0 or below gives 90.
  return settings.quality > 0 ? std::min(settings.quality, 100) : kDefaultQuality;
}

}  // namespace

const char* format_extension(int format) {
  return format >= 0 && format < FORMAT_COUNT ? kFormats[format].extension : "";
}

const char* format_title(int format) {
  return format >= 0 && format < FORMAT_COUNT ? kFormats[format].title : "";
}

int format_for_extension(const std::string& extension) {
  // Only one leading dot is dropped, so "..png" becomes ".png" and matches nothing; the comparison
  // ignores case.
  std::string lower = extension.size() > 0 && extension[0] == '.' ? extension.substr(1) : extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int format = 0; format < FORMAT_COUNT; ++format) {
    const FormatEntry& entry = kFormats[format];
    // The second extension is checked for null before it is compared.
    if (lower == entry.extension || (entry.other_extension && lower == entry.other_extension))
      return format;
  }
  return FORMAT_COUNT;
}

int format_for_file_name(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  // Only the part after the last '/' counts, so a dot in a directory name such as "dir.png/out" is
  // not taken for an extension.
  const std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // A name that is all extension (".png") is a hidden file without one.
  if (dot == std::string::npos || dot == 0) return FORMAT_COUNT;
  // Only the last extension is used: "a.tar.png" gives PNG.
  return format_for_extension(base.substr(dot + 1));
}

std::string write_status_text(int status, int format) {
  const std::string title = format_title(format);
  switch (status) {
    case WRITE_DONE:
      return "written";
    case WRITE_NO_PIXELS:
      return title + " cannot store an empty picture";
    case WRITE_TOO_WIDE:
      return "the picture is too large for " + title + " (at most " +
             std::to_string(format == FORMAT_JPEG ? kJpegLargestSide : kWebpLargestSide) +
             " pixels a side)";
    case WRITE_NO_MEMORY:
      return "not enough memory to encode " + title;
    case WRITE_STREAM_FAILED:
      return "the output did not take every byte";
    case WRITE_ENCODER_FAILED:
      return "the " + title + " library refused the picture";
    default:
      return "unknown write status " + std::to_string(status);
  }
}

int encode_picture(FILE* out, const ImageRecord& record, int format, const WriteSettings& settings) {
  // Checked here as well, so a direct call with an empty record never reaches an encoder.
  if (record.info.biWidth < 1 || record.info.biHeight < 1 || !record.pixels) return WRITE_NO_PIXELS;
  switch (format) {
    case FORMAT_PNG:
      return encode_png(out, record, PngLevel(settings));
    case FORMAT_JPEG:
      return encode_jpeg(out, record, Quality(settings));
    case FORMAT_TIFF:
      return encode_tiff(out, record);
    case FORMAT_WEBP:
      return encode_webp(out, record, Quality(settings));
    default:
      // FORMAT_BMP and any unknown number end here.
      return WRITE_ENCODER_FAILED;
  }
}
