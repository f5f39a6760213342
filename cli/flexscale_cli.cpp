// flexscale-cli: the engine without the window. Loads pictures as the window does, reports them as
// JSON, converts them to BMP, PNG, JPEG, TIFF or WebP (resized with the warp when asked, also in
// batches) and seals files in the encrypted container.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/command_arguments.h"
#include "cli/convert_picture.h"
#include "cli/info_json.h"
#include "cli/maps_command.h"
#include "cli/same_file.h"
#include "cli/seal_file.h"
#include "cli/stream_command.h"
#include "flexscale_config.h"
#include "image/PictureLimit.h"
#include "image/PixelOwner.h"
#include "readers/alpha_background.h"
#include "readers/crypt.h"
#include "readers/loader.h"

namespace {

// Exit 2 matches ReportUsageError; exit 1 covers a file that failed to load or write.
enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

const char* const general_usage =
    "usage: flexscale-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  info FILE...          load pictures and print what was read, one JSON line each\n"
    "  convert FILE OUT      load a picture and save it as OUT's extension says (.bmp, .png, .jpg,\n"
    "                        .tif, .webp), resized with the warp when asked\n"
    "  convert FILE... --out-dir DIR\n"
    "                        convert a batch on every core\n"
    "  seal FILE OUT --key K wrap a file in the encrypted container\n"
    "  stream --in WxH --size WxH\n"
    "                        warp raw video frames from standard input to standard output\n"
    "  maps --in WxH --size WxH --x-map X.pgm --y-map Y.pgm\n"
    "                        write the warp as maps for ffmpeg's remap filter\n"
    "\n"
    "Run 'flexscale-cli COMMAND --help' for the options of a command, 'flexscale-cli --version'\n"
    "for the version.\n";

// Printed with the default flags and the default --max (LoadSettings) filled in.
const char* const load_options_usage =
    "  --key K        key of an encrypted container\n"
    "  --flags N      load flags, decimal or 0x hex (default %#x, as the window: no reduction)\n"
    "                 1 grey, 2 quantize to 8 bits, 4 reduce by 1/2..1/8 to fit --max,\n"
    "                 8 with 4: one reduction step larger, 0x40 never quantize,\n"
    "                 0x80 fixed palette (3-3-2), 0x100 with 0x80: the host palette, which is\n"
    "                 empty (a JPEG keeps 3-3-2), 0x200 snap a module picture's palette to 3-3-2,\n"
    "                 0x400 turn as the EXIF orientation asks, 0x800 convert a colour profile to sRGB\n"
    "  --keep-orientation  show the picture as stored, ignoring its EXIF orientation (clears 0x400)\n"
    "  --keep-profile      keep the colours as stored, ignoring an embedded profile (clears 0x800)\n"
    "  --max WxH      limits for flag 4 (default %ux%u, the window's preview box)\n"
    "  --background RRGGBB\n"
    "                 colour that transparent pictures are laid over (default FFFFFF, white)\n";

const char* const info_usage =
    "usage: flexscale-cli info FILE... [--key K] [--flags N] [--max WxH] [--background RRGGBB]\n"
    "\n"
    "Loads each FILE as the window does and prints one JSON object per file, each on one line:\n"
    "  {\"file\":...,\"status\":N,\"width\":W,\"height\":H,\"source_width\":SW,\"source_height\":SH,\n"
    "   \"bits\":24,\"scale_denom\":D,\"encrypted\":0,\"transparent\":null,\"warnings\":N,\n"
    "   \"format\":\"png\",\"alpha\":0,\"orientation\":0}\n"
    "\"orientation\" is the EXIF orientation the file gave (1-8), 0 when it gave none.\n"
    "\"warnings\" counts what the decoder found damaged or missing (a file cut short, say): the\n"
    "picture still loads, with the damaged part grey or missing. \"format\" names the reader that\n"
    "read the file; \"alpha\" is 1 when the file held transparency (laid over --background).\n"
    "Exits 0 when every FILE loaded a picture, else 1 with each failure's status explained on\n"
    "stderr.\n"
    "\n";

const char* const convert_usage =
    "usage: flexscale-cli convert FILE OUT [options]\n"
    "       flexscale-cli convert FILE... --out-dir DIR [--format EXT] [options]\n"
    "\n"
    "Loads FILE as the window does and writes it in the format OUT's extension names: .bmp\n"
    "(uncompressed), .png, .jpg or .jpeg, .tif or .tiff (Deflate), .webp. Without --size the loaded\n"
    "picture is written unchanged (an 8-bit picture stays 8-bit in BMP, PNG and TIFF).\n"
    "  --size WxH     resize to W x H pixels with the warp (24-bit pictures only)\n"
    "  --warp H,V     horizontal and vertical warp, 0 to 150, 100 = linear (default 100,100)\n"
    "  --unwarp H,V   bring a picture warped with H,V back to linear geometry (size: --size, else\n"
    "                 the picture's own)\n"
    "  --mode M       nearest, bilinear, bspline or area (default bilinear; area for large reductions)\n"
    "  --keep-centre  choose the warp so the centre keeps its proportions: the axis that changes\n"
    "                 less stays linear (also --keep-center; not with --warp)\n"
    "  -v             say on stderr which factors --keep-centre chose\n"
    "  --out-dir DIR  convert every FILE into DIR as NAME.EXT, using all cores\n";

// Printed with the extensions of the reader modules (picture_formats.h) filled in.
const char* const seal_usage =
    "usage: flexscale-cli seal FILE OUT --key K [--version 1|2] [--file-key FK]\n"
    "\n"
    "Wraps FILE in the encrypted container, so that loading OUT with --key K reads FILE. The\n"
    "reader is chosen by OUT's extension as for any picture (%s;\n"
    "any other name is read as JPEG), so give OUT the extension of FILE.\n"
    "  --key K        the key that opens OUT (required)\n"
    "  --version 1|2  container version (default 1)\n"
    "  --file-key FK  version 2: the inner file key, 1 to 127 characters (default: a random one)\n";

// The %#x and the two %u placeholders are filled in from a default LoadSettings, so the printed
// defaults follow that struct.
void PrintLoadOptions(FILE* out) {
  const LoadSettings defaults;
  std::fprintf(out, load_options_usage, defaults.flags, defaults.max_width, defaults.max_height);
}

// ".gif, .bmp, ...": every extension a reader module reads, in dispatch order.
std::string ModuleExtensions() {
  // Modules without an init are skipped. Each module's extension list ends at a null pointer, and
  // a comma goes before every entry but the first.
  std::string list;
  for (int i = 0; i < picture_format_count; ++i)
    if (picture_formats[i].init)
      for (const char* const* ext = picture_formats[i].extensions; *ext; ++ext)
        list += (list.empty() ? "" : ", ") + std::string(*ext);
  return list;
}

// An empty or unknown command falls back to the general text; UsageError passes "" for an unknown
// command.
void PrintCommandUsage(FILE* out, const std::string& command) {
  if (command == "info") {
    std::fputs(info_usage, out);
    PrintLoadOptions(out);
  } else if (command == "convert") {
    std::fputs(convert_usage, out);
    std::fputs(output_options_usage, out);
    PrintLoadOptions(out);
  } else if (command == "seal") {
    std::fprintf(out, seal_usage, ModuleExtensions().c_str());
  } else {
    std::fputs(general_usage, out);
  }
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "flexscale-cli: %s\n\n", message.c_str());
  PrintCommandUsage(stderr, command);
  return EXIT_USAGE;
}

// The load options every loading command takes. Returns "" or what is wrong.
std::string ReadLoadSettings(const Arguments& args, LoadSettings& load) {
  // The keep-orientation and keep-profile switches clear their bits after --flags is read, so they
  // win over a --flags value that sets those bits.
  if (args.has("flags") && !ParseFlags(args.options.at("flags"), load.flags))
    return "--flags takes a decimal or 0x hex number";
  if (args.has("max") && !ParseSize(args.options.at("max"), load.max_width, load.max_height))
    return "--max takes WxH, both at least 1";
  if (args.has("keep-orientation")) load.flags &= ~uint32_t(LOAD_ORIENT);
  if (args.has("keep-profile")) load.flags &= ~uint32_t(LOAD_TO_SRGB);
  if (args.has("key")) {
    load.has_key = true;
    load.key = args.options.at("key");
  }
  if (args.has("background")) {
    uint32_t rgb = 0;
    // The background colour is not stored in LoadSettings. It is set here, before any file loads,
    // so it applies to every load that follows.
    if (!parse_background(args.options.at("background").c_str(), &rgb))
      return "--background takes RRGGBB, six hexadecimal digits";
    set_alpha_background(rgb);
  }
  return "";
}

int32_t LoadLikeTheWindow(const std::string& file, const LoadSettings& load, ImageRecord& record) {
  // Starting from an empty record means a load that gives no picture leaves width 0, which the
  // callers test as "no picture".
  record = ImageRecord{};
  return load_image(file.c_str(), load.max_width, load.max_height, record, load.flags,
                    load.key_or_null());
}

void ReportNoPicture(const std::string& file, int32_t status) {
  std::fprintf(stderr, "flexscale-cli: %s: no picture loaded (status %d: %s)\n", file.c_str(),
               status, status_text(status));
}

// Prints FILE's JSON line. Returns false when no picture loaded (explained on stderr); `reported`
// says whether the line reached standard output.
bool ReportInfo(const std::string& file, const LoadSettings& load, bool& reported) {
  ImageRecord record;
  int32_t status = LoadLikeTheWindow(file, load, record);
  // The owner is made after the load, so it releases whatever pixels the load left behind, on each
  // return.
  PixelOwner owner(record);
  // The JSON line is printed even when the load failed; the status in it says why. The flush right
  // after separates a write failure from a load failure.
  std::printf("%s\n", InfoJson(file, status, record).c_str());
  reported = std::fflush(stdout) == 0 && !std::ferror(stdout);
  bool loaded = record.width >= 1;
  if (!loaded) ReportNoPicture(file, status);
  return loaded;
}

int RunInfo(int argc, char** argv) {
  Arguments args;
  // Help is honoured only when parsing succeeded. Each later check runs only while no problem was
  // found, so the first problem is the one reported.
  std::string problem = ParseArguments(argc, argv, {"key", "flags", "max", "background", "keep-orientation", "keep-profile"}, args);
  if (problem.empty() && args.help) return PrintCommandUsage(stdout, "info"), EXIT_OK;
  LoadSettings load;
  if (problem.empty()) problem = ReadLoadSettings(args, load);
  if (problem.empty() && args.files.empty()) problem = "info needs at least one FILE";
  if (!problem.empty()) return UsageError("info", problem);

  // One line per file, in the order given; a file without a picture never stops the rest.
  bool all_loaded = true;
  for (const std::string& file : args.files) {
    bool reported = false;
    // ReportInfo comes first in the &&, so every file is loaded even after an earlier one failed.
    all_loaded = ReportInfo(file, load, reported) && all_loaded;
    // Once stdout can no longer be written, the remaining files are not loaded.
    if (!reported) {
      std::fprintf(stderr, "flexscale-cli: cannot write the report to standard output\n");
      return EXIT_FAILED;
    }
  }
  return all_loaded ? EXIT_OK : EXIT_FAILED;
}

// Damage the decoder worked around is no failure, but the user should know the picture may be
// incomplete.
void ReportWarnings(const std::string& file, const ImageRecord& record) {
  // Only convert calls this; info reports the same count inside its JSON line.
  if (record.warnings > 0)
    std::fprintf(stderr, "flexscale-cli: %s: loaded with %d warning%s (damaged or cut short)\n",
                 file.c_str(), record.warnings, record.warnings == 1 ? "" : "s");
}

std::string LimitText() {
  // Shifting by 30 gives whole GiB, rounded down.
  return std::to_string(PICTURE_MEMORY_LIMIT >> 30) + " GiB for 3 bytes a pixel";
}

int RunConvert(int argc, char** argv) {
  Arguments args;
  std::string problem =
      ParseArguments(argc, argv,
                     {"size", "warp", "unwarp", "mode", "key", "flags", "max", "background", "out-dir",
                      "keep-centre", "verbose", "quality", "png-level", "format",
                      "keep-orientation", "keep-profile"},
                     args);
  if (problem.empty() && args.help) return PrintCommandUsage(stdout, "convert"), EXIT_OK;
  LoadSettings load;
  ConvertSettings convert;
  if (problem.empty()) problem = ReadLoadSettings(args, load);
  if (problem.empty() && args.has("size")) {
    uint32_t width = 0, height = 0;
    if (!ParseSize(args.options.at("size"), width, height))
      problem = "--size takes WxH, both at least 1";
    // resize is set even when the size fails to parse; the problem text ends the run before it is
    // used.
    convert.resize = true;
    convert.width = int(width);
    convert.height = int(height);
  }
  if (problem.empty() && args.has("warp") &&
      !ParseWarp(args.options.at("warp"), convert.factor_x, convert.factor_y))
    problem = "--warp takes H,V, each from 0 to 150";
  if (problem.empty() && args.has("unwarp")) {
    if (args.has("warp") || args.has("keep-centre"))
      problem = "--unwarp undoes a warp: not with --warp or --keep-centre";
    else if (!ParseWarp(args.options.at("unwarp"), convert.factor_x, convert.factor_y))
      problem = "--unwarp takes H,V, each from 0 to 150";
    // With no --size, width stays 0, which SaveConverted reads as the picture's own size.
    convert.unwarp = convert.resize = true;  // without --size: the picture's own size
  }
  if (problem.empty() && args.has("mode") && !ParseMode(args.options.at("mode"), convert.mode))
    problem = "--mode takes nearest, bilinear, bspline or area";
  convert.keep_centre = args.has("keep-centre");
  convert.verbose = args.has("verbose");
  if (problem.empty() && convert.keep_centre && args.has("warp"))
    problem = "--keep-centre chooses the warp itself: give it or --warp, not both";
  // --unwarp counts as resizing here, so "--unwarp H,V --mode area" passes this check without
  // --size.
  if (problem.empty() && !convert.resize && (args.has("warp") || args.has("mode") || convert.keep_centre))
    problem = "--warp, --keep-centre and --mode need --size";
  bool batch = args.has("out-dir");
  if (problem.empty() && batch && args.files.empty()) problem = "convert needs at least one FILE";
  // "--out-dir=" reaches here with an empty value.
  if (problem.empty() && batch && args.options.at("out-dir").empty()) problem = "--out-dir needs a folder name";
  if (problem.empty() && !batch && args.files.size() != 2)
    problem = "convert takes FILE and OUT (or several FILEs with --out-dir DIR)";
  // OUT's path goes along only for a single conversion; a batch passes "".
  if (problem.empty())
    problem = ReadOutputSettings(args.options, batch, batch ? "" : args.files[1], convert.output);
  if (!problem.empty()) return UsageError("convert", problem);
  // The limit is checked before any file is loaded, for a batch as well.
  if (convert.resize && !TargetFitsPictureLimit(convert.width, convert.height)) {
    std::fprintf(stderr, "flexscale-cli: a %d x %d result does not fit the picture memory limit (%s)\n",
                 convert.width, convert.height, LimitText().c_str());
    return EXIT_FAILED;
  }

  if (batch) return RunBatch(args.files, args.options.at("out-dir"), load, convert);

  const std::string& file = args.files[0];
  // The clash is checked before loading, so OUT is neither created nor overwritten when it names
  // FILE.
  std::string clash = OutputReplacesInput(args.files[1], IdentifyInputs({file}));
  if (!clash.empty()) {
    std::fprintf(stderr, "flexscale-cli: %s\n", clash.c_str());
    return EXIT_FAILED;
  }
  ImageRecord record;
  int32_t status = LoadLikeTheWindow(file, load, record);
  PixelOwner owner(record);
  if (record.width < 1) {
    ReportNoPicture(file, status);
    return EXIT_FAILED;
  }
  // Warnings are reported, but the conversion still goes ahead.
  ReportWarnings(file, record);
  std::string failure = SaveConverted(record, convert, args.files[1]);
  if (!failure.empty()) {
    std::fprintf(stderr, "flexscale-cli: %s: %s\n", file.c_str(), failure.c_str());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

std::string RandomFileKey() {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the terminating null, so sizeof alphabet - 2 is the index of the last letter: 63
  // - 2 = 61. The 24 characters fall inside the 1 to 127 that --file-key accepts.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string key;
  for (int i = 0; i < 24; ++i) key += alphabet[pick(device)];
  return key;
}

int RunSeal(int argc, char** argv) {
  Arguments args;
  std::string problem = ParseArguments(argc, argv, {"key", "version", "file-key"}, args);
  if (problem.empty() && args.help) return PrintCommandUsage(stdout, "seal"), EXIT_OK;
  int version = 1;
  if (problem.empty() && args.files.size() != 2) problem = "seal takes FILE and OUT";
  if (problem.empty() && (!args.has("key") || args.options.at("key").empty()))
    problem = "seal needs a non-empty --key";
  if (problem.empty() && args.has("version")) {
    const std::string& text = args.options.at("version");
    // text[0] - '0' turns "1" or "2" into the number.
    if (text == "1" || text == "2")
      version = text[0] - '0';
    else
      problem = "--version takes 1 or 2";
  }
  if (problem.empty() && args.has("file-key")) {
    size_t length = args.options.at("file-key").size();
    // --version is read first, so a --file-key given with no --version meets the default of 1 and
    // is refused.
    if (version != 2)
      problem = "--file-key needs --version 2";
    else if (length < 1 || length > 127)
      problem = "--file-key takes 1 to 127 characters";
  }
  if (!problem.empty()) return UsageError("seal", problem);

  // A random key is made even for version 1, but only version 2 passes it on; version 1 gets a
  // null file key.
  std::string file_key = args.has("file-key") ? args.options.at("file-key") : RandomFileKey();
  std::string failure = SealFile(args.files[0], args.files[1], args.options.at("key").c_str(), version,
                                 version == 2 ? file_key.c_str() : nullptr);
  if (!failure.empty()) {
    std::fprintf(stderr, "flexscale-cli: %s\n", failure.c_str());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

// Each command receives the whole argv; ParseArguments starts reading at argv[2], after the
// command.
int main(int argc, char** argv) {
  // With no command, the usage text goes to stderr as a usage error.
  if (argc < 2) {
    std::fputs(general_usage, stderr);
    return EXIT_USAGE;
  }
  std::string command = argv[1];
  // Asking for help is a success, so that text goes to stdout with exit 0.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(general_usage, stdout);
    return EXIT_OK;
  }
  if (command == "--version") {
    std::printf("flexscale-cli %s\n", FLEXSCALE_VERSION);
    return EXIT_OK;
  }
  if (command == "info") return RunInfo(argc, argv);
  if (command == "convert") return RunConvert(argc, argv);
  if (command == "seal") return RunSeal(argc, argv);
  if (command == "stream") return RunStream(argc, argv);
  if (command == "maps") return RunMaps(argc, argv);
  // Any other word, an option such as "-x" included, is reported as an unknown command above the
  // general usage.
  return UsageError("", "unknown command " + command);
}
