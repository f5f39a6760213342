// flexscale-sample: writes the test chart (or, with --zone-plate, a zone plate) as a BMP file, a
// picture to try the tool on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/TestChart.h"
#include "image/BmpWriter.h"
#include "image/PixelMemory.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: flexscale-sample [--zone-plate] OUT.bmp [WIDTH HEIGHT]   (default 800 600)\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  const bool zone_plate = argc > 1 && std::strcmp(argv[1], "--zone-plate") == 0;
  if (zone_plate) {
    --argc;
    ++argv;
  }
  // An option is never taken for the name of the file to write.
  if ((argc != 2 && argc != 4) || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  const int width = argc == 4 ? std::atoi(argv[2]) : 800;
  const int height = argc == 4 ? std::atoi(argv[3]) : 600;
  ImageRecord chart{};
  if (!(zone_plate ? MakeZonePlate(chart, width, height) : MakeTestChart(chart, width, height))) {
    std::fprintf(stderr, "flexscale-sample: cannot make a %dx%d picture (at least 16x16)\n", width,
                 height);
    return 1;
  }
  const int written = WriteBmpFile(argv[1], chart);
  FreePixels(chart);
  if (!written) {
    std::fprintf(stderr, "flexscale-sample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
