// Picture writer: stores an ImageRecord as BMP, PNG, JPEG, TIFF or WebP. The format is named by the
// caller (usually from the output name's extension); every file is saved through the safe file
// replacement (platform/safe_file.h), so a failed save leaves the target as it was.
//
// What each format keeps of a record (8-bit records hold palette indices, 24-bit ones colours):
//  - BMP:  the record as it lies in memory; 8-bit stays 8-bit (see image/BmpWriter.h).
//  - PNG:  8-bit as a palette (or as grey when the palette is the grey ramp), 24-bit as RGB; lossless.
//          Deflate level 6, or --png-level 0..9, or the tens of --quality (quality 90 gives level 9).
//  - JPEG: 24-bit (8-bit is expanded; the grey ramp is written as a grey JPEG). Quality 1..100,
//          default 90; chroma at half resolution both ways below 90, at full resolution from 90 up.
//          At most 65500 pixels a side.
//  - TIFF: 8-bit as a palette (or grey), 24-bit as RGB, one Deflate-compressed page; lossless.
//  - WebP: 24-bit (8-bit is expanded). Quality default 90; 100 is lossless. At most 16383 pixels a
//          side.
// None of the new formats stores an empty picture: a width or height of 0 is refused.
#pragma once
#include <cstdio>
#include <string>

#include "image/ImageRecord.h"

enum PictureFormat { FORMAT_BMP, FORMAT_PNG, FORMAT_JPEG, FORMAT_TIFF, FORMAT_WEBP, FORMAT_COUNT };

// What the caller asked for; 0 or below means the format's default.
struct WriteSettings {
  int quality = 0;     // 1..100: JPEG and WebP quality; for PNG the tens are the Deflate level
  int png_level = -1;  // 0..9: PNG Deflate level, above --quality
};

// Results of an encode. WRITE_DONE is 0; every other value has a text (write_status_text).
enum WriteStatus {
  WRITE_DONE = 0,
  WRITE_NO_PIXELS,       // width or height below 1, or no pixel memory
  WRITE_TOO_WIDE,        // a side beyond what the format can state
  WRITE_NO_MEMORY,       // a working buffer could not be had
  WRITE_STREAM_FAILED,   // the output refused bytes (disk full, closed pipe)
  WRITE_ENCODER_FAILED,  // the library gave up for a reason of its own
  WRITE_STATUS_COUNT
};

// Lower-case extension ("png", no dot) for a format, its name for people ("PNG") and its format for
// an extension ("png", ".PNG", "jpeg", "tif"...): FORMAT_COUNT when the tool cannot write it.
const char* format_extension(int format);
const char* format_title(int format);
int format_for_extension(const std::string& extension);
// The format for an output file name, from its last extension; FORMAT_COUNT for none or an unknown one.
int format_for_file_name(const std::string& file_name);

// A short sentence for a write status ("the picture is too large for JPEG"), given the format.
std::string write_status_text(int status, int format);

// Encodes `record` as `format` (not BMP) into `out`, which is left open. Returns a WriteStatus.
int encode_picture(FILE* out, const ImageRecord& record, int format, const WriteSettings& settings);

// Writes `record` to `file_name` as `format` through the safe file replacement. Returns 1, or 0 with
// `failure` holding a sentence for the user that names the file.
int write_picture_file(const char* file_name, const ImageRecord& record, int format,
                       const WriteSettings& settings, std::string& failure);
