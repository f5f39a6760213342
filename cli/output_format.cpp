/*
 * Turns command-line options into OutputSettings and hands a picture to the writer.
 * ReadOutputSettings runs first and fills the quality, PNG level and format. WriteOutput then
 * passes them with the record to write_picture_file. A single output takes its format from its
 * name, and a device or pipe named without an extension falls back to BMP. A batch uses --format.
 */
#include "cli/output_format.h"

#include <sys/stat.h>

#include <cstdlib>

const char* const output_options_usage =
    "  --quality N    1 to 100: JPEG and WebP quality (default 90; WebP 100 = lossless); for PNG\n"
    "                 the tens are the compression level (90 gives 9)\n"
    "  --png-level N  PNG compression level, 0 (none) to 9 (default 6)\n"
    "  --format EXT   with --out-dir: bmp, png, jpg, tif or webp (default bmp)\n";

namespace {

// A whole decimal number from `least` to `most`.
bool ParseWhole(const std::string& text, int least, int most, int& value) {
  // Only digits, at most three, are accepted, so signs, spaces and "1e2" fail, and atoi cannot
  // overflow; "1000" fails here before the range check.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::atoi(text.c_str());
  return value >= least && value <= most;
}

// A device or pipe (/dev/stdout, a FIFO) named without an extension, which is how such names come:
// it gets BMP, as every output did before there were other formats.
bool IsStreamWithoutExtension(const std::string& name) {
  const size_t slash = name.rfind('/');
  // Only a dot after the last slash counts as an extension: "./out" searches from after the slash
  // and finds none.
  if (name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos) return false;
  struct stat status;
  // A name that does not exist fails stat here, so it still gets the format error instead of BMP.
  return stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

}  // namespace

std::string ReadOutputSettings(const std::map<std::string, std::string>& options, bool batch,
                               const std::string& out_name, OutputSettings& output) {
  auto given = [&](const char* name) { return options.count(name) != 0; };
  if (given("quality") && !ParseWhole(options.at("quality"), 1, 100, output.write.quality))
    return "--quality takes a whole number from 1 to 100";
  if (given("png-level") && !ParseWhole(options.at("png-level"), 0, 9, output.write.png_level))
    return "--png-level takes a whole number from 0 to 9";
  if (!batch) {
    if (given("format")) return "--format goes with --out-dir; a single output takes its format from its name";
    output.format = format_for_file_name(out_name);
    // The BMP fallback is tried only after the extension gave no format, so "/dev/x.png" keeps
    // PNG.
    if (output.format == FORMAT_COUNT && IsStreamWithoutExtension(out_name)) output.format = FORMAT_BMP;
    if (output.format == FORMAT_COUNT)
      return "cannot tell the output format from " + out_name + "; use .bmp, .png, .jpg, .tif or .webp";
    return "";
  }
  // A batch ignores file names: every output takes the one format given here.
  output.format = given("format") ? format_for_extension(options.at("format")) : FORMAT_BMP;
  if (output.format == FORMAT_COUNT)
    return "--format takes bmp, png, jpg, tif or webp, not " + options.at("format");
  return "";
}

std::string WriteOutput(const std::string& path, const ImageRecord& record, const OutputSettings& output) {
  std::string failure;
  // On failure, write_picture_file leaves its message in `failure`, and that message is returned
  // unchanged.
  if (write_picture_file(path.c_str(), record, output.format, output.write, failure)) return "";
  return failure;
}
