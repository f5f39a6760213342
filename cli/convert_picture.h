// Converting loaded pictures to picture files, one at a time or a batch on every core.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output_format.h"
#include "image/ImageRecord.h"
#include "image/PreviewGeometry.h"
#include "image/Warp.h"
#include "readers/load_flags.h"

struct LoadSettings {
  uint32_t flags = LOAD_DEFAULT_FLAGS;  // as the window loads: no reduction, turned, sRGB
  uint32_t max_width = PREVIEW_BOX_WIDTH;
  uint32_t max_height = PREVIEW_BOX_HEIGHT;
  bool has_key = false;
  std::string key;
  const char* key_or_null() const { return has_key ? key.c_str() : nullptr; }
};

struct ConvertSettings {
  bool resize = false;  // without it the loaded record is written unchanged
  int width = 0;
  int height = 0;
  double factor_x = 1.0;
  double factor_y = 1.0;
  int mode = WARP_BILINEAR;
  bool keep_centre = false;  // choose the factors from the sizes of each picture
  bool unwarp = false;       // undo a warp made with the factors; a width of 0 keeps each picture's size
  bool verbose = false;      // say on stderr which factors keep-centre chose
  OutputSettings output;  // the format and its encoder settings
};

// Warps `record` when asked and writes the result to `out_path`. Returns "" on success, else what
// failed. `record` keeps its pixel memory; a warped copy is released here.
std::string SaveConverted(ImageRecord& record, const ConvertSettings& settings,
                          const std::string& out_path);

// The batch's output for one input: the input's base name with its last extension replaced by the
// format's (".bmp" by default).
std::string BatchOutputName(const std::string& input, int format = FORMAT_BMP);

// Converts every input into out_dir (created when missing) with a pool of threads, one decode per
// thread at a time. A progress line goes to stderr when it is a terminal; failures are listed at the
// end. Returns 0 when every file was converted, else 1.
int RunBatch(const std::vector<std::string>& inputs, const std::string& out_dir,
             const LoadSettings& load, const ConvertSettings& convert);
