// What convert writes: the format from the output name's extension (or --format for a batch), and
// the encoders' --quality and --png-level.
#pragma once
#include <map>
#include <string>

#include "image/ImageRecord.h"
#include "writers/picture_writer.h"

struct OutputSettings {
  int format = FORMAT_BMP;
  WriteSettings write;
};

// Help lines of --quality, --png-level and --format.
extern const char* const output_options_usage;

// Reads --quality (1..100), --png-level (0..9) and --format from `options`. A single conversion
// (`out_name` given, `batch` false) takes its format from the name's extension and refuses --format;
// a batch takes --format (default bmp). An existing device or pipe named without an extension
// (/dev/stdout) gets BMP. Returns "" or the usage problem.
std::string ReadOutputSettings(const std::map<std::string, std::string>& options, bool batch,
                               const std::string& out_name, OutputSettings& output);

// Writes `record` to `path` as `output` says. Returns "" or what failed, naming the file.
std::string WriteOutput(const std::string& path, const ImageRecord& record, const OutputSettings& output);
