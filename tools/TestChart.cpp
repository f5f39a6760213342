#include "tools/TestChart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/PixelMemory.h"

namespace {

struct Colour {
  uint8_t red, green, blue;
};

Colour ChartColour(int x, int y, int width, int height) {
  const int cell = std::max(8, std::min(width, height) / 12);
  const int corner = cell * 2;
  if (x < corner && y < corner) return {220, 40, 40};
  if (x >= width - corner && y < corner) return {40, 160, 40};
  if (x < corner && y >= height - corner) return {40, 70, 220};
  if (x >= width - corner && y >= height - corner) return {240, 190, 20};

  // Lines three pixels wide, so that a preview that drops rows and columns still shows every one.
  const int centre_x = width / 2, centre_y = height / 2;
  if (std::abs(x - centre_x) <= 2 || std::abs(y - centre_y) <= 2) return {0, 0, 0};
  if (x % cell < 3 || y % cell < 3 || x >= width - 3 || y >= height - 3) return {60, 60, 60};
  const double distance = std::hypot(x - centre_x, y - centre_y);
  const int ring = static_cast<int>(distance) % (cell * 2);
  if (ring < 3) return {200, 30, 160};
  return {255, 255, 255};
}

// Grey concentric rings whose spacing shrinks outwards until, at the farthest corner, one ring
// takes two pixels: every frequency up to the finest the pixel grid can hold.
Colour ZonePlateColour(int x, int y, int width, int height) {
  const double kPi = 3.14159265358979323846;
  const double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0;
  const double reach = std::hypot(width / 2.0, height / 2.0);
  // The phase k r^2 has a local frequency of k r / pi cycles a pixel: half a cycle at r = reach.
  const double k = kPi / (2.0 * reach);
  const double value = 127.5 + 127.5 * std::cos(k * (dx * dx + dy * dy));
  const auto grey = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
  return {grey, grey, grey};
}

int FillPicture(ImageRecord& chart, int width, int height,
                Colour (*colour_at)(int x, int y, int width, int height)) {
  if (width < 16 || height < 16) return 0;
  const int64_t stride = StrideFor(width, 24);
  AllocPixels(chart, static_cast<uint64_t>(stride) * static_cast<uint64_t>(height));
  if (chart.pixels == nullptr) return 0;
  chart.width = chart.source_width = width;
  chart.height = chart.source_height = height;
  chart.scale_num = chart.scale_denom = 1;
  chart.stride = static_cast<int32_t>(stride);
  chart.info.biSize = 40;
  chart.info.biWidth = width;
  chart.info.biHeight = height;
  chart.info.biPlanes = 1;
  chart.info.biBitCount = 24;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up: picture row y is stored row height - 1 - y.
    uint8_t* row = chart.pixels + static_cast<int64_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const Colour colour = colour_at(x, y, width, height);
      row[x * 3] = colour.blue;
      row[x * 3 + 1] = colour.green;
      row[x * 3 + 2] = colour.red;
    }
  }
  return 1;
}

}  // namespace

int MakeTestChart(ImageRecord& chart, int width, int height) {
  return FillPicture(chart, width, height, ChartColour);
}

int MakeZonePlate(ImageRecord& plate, int width, int height) {
  return FillPicture(plate, width, height, ZonePlateColour);
}
