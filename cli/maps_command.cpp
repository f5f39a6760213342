#include "cli/maps_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/stream_command.h"
#include "image/WarpPlan.h"
#include "platform/safe_file.h"

namespace {

const char* const maps_usage =
    "usage: flexscale-cli maps --in WxH --size WxH [--warp H,V | --keep-centre]\n"
    "                          --x-map X.pgm --y-map Y.pgm [-v]\n"
    "\n"
    "Writes the warp from W x H frames to the --size as two 16-bit PGM pictures of that size: for\n"
    "every result pixel, X.pgm holds the source column and Y.pgm the source row (top row 0) that the\n"
    "nearest kernel takes. They are the maps of ffmpeg's remap filter:\n"
    "  ffmpeg -i in.mp4 -i X.pgm -i Y.pgm -filter_complex '[0:v][1:v][2:v]remap' -c:a copy out.mp4\n"
    "The maps give nearest sampling only; 'flexscale-cli stream' gives every kernel.\n"
    "  --in WxH       size of the source frames (at most 65536 x 65536: the maps hold 16 bits)\n"
    "  --size WxH     size of the result frames\n"
    "  --warp H,V     horizontal and vertical warp, 0 to 150, 100 = linear (default 100,100)\n"
    "  --keep-centre  choose the warp so the centre keeps its proportions (also --keep-center)\n"
    "  --x-map FILE   where the source columns go\n"
    "  --y-map FILE   where the source rows go\n"
    "  -v             print the chosen factors on stderr\n";

// The source index the warp's nearest kernel takes for each of `count` results along one axis, read
// off the kernel itself so the maps cannot drift from it: a source one pixel thick whose pixels hold
// their own index (24 bits) is warped with a nearest plan. Rows count from the bottom, as the warp
// stores them. Returns false when the plan cannot be made.
bool NearestIndices(int source_size, int count, double factor, bool along_rows, std::vector<int32_t>& indices) {
  std::vector<uint8_t> source(static_cast<size_t>(source_size) * 3), result(static_cast<size_t>(count) * 3);
  for (int i = 0; i < source_size; ++i) {
    source[size_t(i) * 3] = uint8_t(i);
    source[size_t(i) * 3 + 1] = uint8_t(i >> 8);
    source[size_t(i) * 3 + 2] = uint8_t(i >> 16);
  }
  // Along rows the picture is one column wide: each row is one pixel, the next row 3 bytes on.
  WarpPlan* plan = along_rows ? CreateWarpPlan(1, source_size, 1, count, 1.0, factor, WARP_NEAREST)
                              : CreateWarpPlan(source_size, 1, count, 1, factor, 1.0, WARP_NEAREST);
  const int stride_in = along_rows ? 3 : source_size * 3, stride_out = along_rows ? 3 : count * 3;
  const bool applied = plan && ApplyWarpPlan(plan, source.data(), stride_in, result.data(), stride_out);
  DestroyWarpPlan(plan);
  if (!applied) return false;
  indices.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = result[i * 3] | result[i * 3 + 1] << 8 | result[i * 3 + 2] << 16;
  return true;
}

// A binary PGM of `width` x `height` samples, maximum 65535, most significant byte first.
// `sample(column, row)` gives each value, rows top first. A failed write shows when the file is
// committed.
template <typename Sample>
void WriteMap(SafeFile& safe, int width, int height, Sample sample) {
  std::fprintf(safe.file, "P5\n%d %d\n65535\n", width, height);
  std::vector<uint8_t> line(static_cast<size_t>(width) * 2);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int32_t value = sample(column, row);
      line[size_t(column) * 2] = uint8_t(value >> 8);
      line[size_t(column) * 2 + 1] = uint8_t(value);
    }
    if (std::fwrite(line.data(), 1, line.size(), safe.file) != line.size()) return;
  }
}

}  // namespace

int RunMaps(int argc, char** argv) {
  Arguments args;
  std::string problem =
      ParseArguments(argc, argv, {"in", "size", "warp", "keep-centre", "x-map", "y-map", "verbose"}, args);
  if (problem.empty() && args.help) return std::fputs(maps_usage, stdout), 0;
  if (problem.empty() && !args.files.empty()) problem = "maps takes no FILE: name the maps with --x-map and --y-map";
  if (problem.empty() && (!args.has("x-map") || !args.has("y-map") || args.options.at("x-map").empty() ||
                          args.options.at("y-map").empty()))
    problem = "maps needs --x-map FILE and --y-map FILE";
  if (problem.empty() && args.options.at("x-map") == args.options.at("y-map"))
    problem = "--x-map and --y-map must be different files";
  VideoWarp warp;
  if (problem.empty()) problem = ReadVideoWarp(args, false, "maps", warp);
  if (problem.empty() && (warp.in_width > 65536 || warp.in_height > 65536))
    problem = "--in: the maps hold 16 bits, so frames are at most 65536 x 65536";
  if (!problem.empty()) return ReportUsageError(problem, maps_usage);

  std::vector<int32_t> columns, rows_from_bottom;
  if (!NearestIndices(warp.in_width, warp.out_width, warp.factor_x, false, columns) ||
      !NearestIndices(warp.in_height, warp.out_height, warp.factor_y, true, rows_from_bottom)) {
    std::fprintf(stderr, "flexscale-cli: maps: not enough memory for the warp\n");
    return 1;
  }
  // The maps count rows from the top, as frames are sent.
  std::vector<int32_t> rows(rows_from_bottom.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[rows.size() - 1 - i] = warp.in_height - 1 - rows_from_bottom[i];

  SafeFile x_map, y_map;
  std::string failure;
  if (!safe_file_begin(x_map, args.options.at("x-map").c_str())) {
    failure = x_map.failure;
  } else if (!safe_file_begin(y_map, args.options.at("y-map").c_str())) {
    failure = y_map.failure;
  } else {
    WriteMap(x_map, warp.out_width, warp.out_height, [&](int column, int) { return columns[size_t(column)]; });
    WriteMap(y_map, warp.out_width, warp.out_height, [&](int, int row) { return rows[size_t(row)]; });
    if (!safe_file_commit(x_map))
      failure = x_map.failure;
    else if (!safe_file_commit(y_map))
      failure = y_map.failure;
  }
  safe_file_abandon(x_map);
  safe_file_abandon(y_map);
  if (!failure.empty()) {
    std::fprintf(stderr, "flexscale-cli: maps: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
