#include "image/Warp.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "image/PixelMemory.h"

namespace {

constexpr int kBytesPerPixel = 3;

// Below this much work (destination pixels times source taps) starting threads costs more than it saves.
constexpr int64_t kParallelWork = int64_t{1} << 18;
constexpr int kMaximumThreads = 16;

std::atomic<int> thread_setting{0};

template <typename T>
std::unique_ptr<T[]> NewTable(int64_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// Truncation toward zero that stays defined for positions far outside the picture (factors beyond
// 0..1.5 reach them); every such index is clamped afterwards, so saturating changes no result.
int64_t Truncate(double value) {
  if (value > -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  if (value > 0) return INT32_MAX;
  return value < 0 ? INT32_MIN : 0;
}

// At most size - 1, then at least 0: the edge sample repeats beyond the picture.
int64_t ClampIndex(int64_t index, int size) {
  if (index > size - 1) index = size - 1;
  if (index < 0) index = 0;
  return index;
}

uint8_t ToByte(double value) {
  if (value > 255) return 255;
  if (value > 0) return static_cast<uint8_t>(value);
  return 0;  // also for NaN, which only absurd positions can produce
}

// Normalised position of destination column or row `index` of `count`, mapped and scaled to the
// source: the same double for every kernel.
double SourcePosition(int index, int count, int source_size, double factor) {
  return source_size * WarpPosition(static_cast<double>(index) / count, factor);
}

int ThreadsFor(int rows, int64_t work) {
  int threads = thread_setting.load(std::memory_order_relaxed);
  if (threads <= 0) {
    if (work < kParallelWork) return 1;
    threads = static_cast<int>(std::thread::hardware_concurrency());
  }
  if (threads > kMaximumThreads) threads = kMaximumThreads;
  if (threads > rows) threads = rows;
  return threads < 1 ? 1 : threads;
}

// Runs fill(first_row, end_row) over [0, rows), split into contiguous bands, one per thread. Every row
// is computed by the same code whatever the split, so results do not depend on the thread count.
template <typename Fill>
void FillRows(int rows, int64_t taps_per_pixel, int64_t pixels_per_row, const Fill& fill) {
  int threads = ThreadsFor(rows, rows * pixels_per_row * taps_per_pixel);
  if (threads == 1) {
    fill(0, rows);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (int part = 1; part < threads; ++part) {
    int first = static_cast<int>(int64_t{rows} * part / threads);
    int end = static_cast<int>(int64_t{rows} * (part + 1) / threads);
    workers.emplace_back([&fill, first, end] { fill(first, end); });
  }
  fill(0, static_cast<int>(int64_t{rows} / threads));
  for (std::thread& worker : workers) worker.join();
}

bool Refused(int src_width, int src_height, int dst_width) {
  return dst_width <= 0 || src_width <= 0 || src_height <= 0;
}

}  // namespace

double WarpPosition(double u, double k) {
  double c = (u - 0.5) * 2;
  double t = k * c + (1 - k) * (c * c * c);
  return 0.5 * t + 0.5;
}

double BSplineWeight(double t) {
  auto cube_of_positive = [](double s) { return s > 0 ? s * s * s : 0.0; };
  return (cube_of_positive(t + 2) - 4 * cube_of_positive(t + 1) + 6 * cube_of_positive(t) -
          4 * cube_of_positive(t - 1)) /
         6;
}

int WarpNearest(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  if (Refused(src_width, src_height, dst_width)) return 0;
  if (dst_height <= 0) return 1;
  std::unique_ptr<const uint8_t*[]> source_rows = NewTable<const uint8_t*>(dst_height);
  std::unique_ptr<int64_t[]> column_offsets = NewTable<int64_t>(dst_width);
  if (!source_rows || !column_offsets) return 0;
  for (int i = 0; i < dst_height; ++i) {
    int64_t row = ClampIndex(Truncate(SourcePosition(i, dst_height, src_height, factor_y)), src_height);
    source_rows[i] = src + row * src_stride;
  }
  for (int j = 0; j < dst_width; ++j) {
    int64_t column = ClampIndex(Truncate(SourcePosition(j, dst_width, src_width, factor_x)), src_width);
    column_offsets[j] = column * kBytesPerPixel;
  }
  FillRows(dst_height, 1, dst_width, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      uint8_t* out = dst + int64_t{i} * dst_stride;
      // Enlarging maps neighbouring rows to one source row: the row already made is the answer.
      if (i > first && source_rows[i] == source_rows[i - 1]) {
        std::memcpy(out, out - dst_stride, static_cast<size_t>(dst_width) * kBytesPerPixel);
        continue;
      }
      const uint8_t* in = source_rows[i];
      for (int j = 0; j < dst_width; ++j) {
        const uint8_t* pixel = in + column_offsets[j];
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
        out += kBytesPerPixel;
      }
    }
  });
  return 1;
}

namespace {

// Per destination column or row: the two clamped source indices (as byte offsets or row addresses)
// and the fraction between them.
struct BilinearTap {
  int64_t near_offset;
  int64_t far_offset;
  double fraction;
};

BilinearTap MakeBilinearTap(double position, int size, int64_t step) {
  int64_t whole = Truncate(position);
  return {ClampIndex(whole, size) * step, ClampIndex(whole + 1, size) * step, position - whole};
}

}  // namespace

int WarpBilinear(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                 int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  if (Refused(src_width, src_height, dst_width)) return 0;
  if (dst_height <= 0) return 1;
  std::unique_ptr<BilinearTap[]> rows = NewTable<BilinearTap>(dst_height);
  std::unique_ptr<BilinearTap[]> columns = NewTable<BilinearTap>(dst_width);
  if (!rows || !columns) return 0;
  for (int i = 0; i < dst_height; ++i)
    rows[i] = MakeBilinearTap(SourcePosition(i, dst_height, src_height, factor_y), src_height, src_stride);
  for (int j = 0; j < dst_width; ++j)
    columns[j] = MakeBilinearTap(SourcePosition(j, dst_width, src_width, factor_x), src_width,
                                 kBytesPerPixel);
  FillRows(dst_height, 4, dst_width, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const uint8_t* lower = src + rows[i].near_offset;
      const uint8_t* upper = src + rows[i].far_offset;
      double fy = rows[i].fraction;
      uint8_t* out = dst + int64_t{i} * dst_stride;
      for (int j = 0; j < dst_width; ++j) {
        const BilinearTap& column = columns[j];
        double fx = column.fraction;
        for (int channel = 0; channel < kBytesPerPixel; ++channel) {
          int a = lower[column.near_offset + channel];
          int b = lower[column.far_offset + channel];
          int c = upper[column.near_offset + channel];
          int d = upper[column.far_offset + channel];
          double value = a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
          out[channel] = ToByte(value);
        }
        out += kBytesPerPixel;
      }
    }
  });
  return 1;
}

namespace {

// Per destination column or row: the four clamped source indices around the position (as byte
// offsets or row offsets) and their weights.
struct BSplineTap {
  int64_t offsets[4];
  double weights[4];
};

// Columns weigh BSplineWeight(m - dx) and rows BSplineWeight(dy - n), for m, n = -1 .. 2.
BSplineTap MakeBSplineTap(double position, int size, int64_t step, bool is_row) {
  int64_t whole = Truncate(position);
  double fraction = position - whole;
  BSplineTap tap;
  for (int m = -1; m <= 2; ++m) {
    tap.offsets[m + 1] = ClampIndex(whole + m, size) * step;
    tap.weights[m + 1] = is_row ? BSplineWeight(fraction - m) : BSplineWeight(m - fraction);
  }
  return tap;
}

}  // namespace

int WarpBSpline(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  if (Refused(src_width, src_height, dst_width)) return 0;
  if (dst_height <= 0) return 1;
  std::unique_ptr<BSplineTap[]> rows = NewTable<BSplineTap>(dst_height);
  std::unique_ptr<BSplineTap[]> columns = NewTable<BSplineTap>(dst_width);
  if (!rows || !columns) return 0;
  for (int i = 0; i < dst_height; ++i)
    rows[i] = MakeBSplineTap(SourcePosition(i, dst_height, src_height, factor_y), src_height,
                             src_stride, true);
  for (int j = 0; j < dst_width; ++j)
    columns[j] = MakeBSplineTap(SourcePosition(j, dst_width, src_width, factor_x), src_width,
                                kBytesPerPixel, false);
  FillRows(dst_height, 16, dst_width, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const BSplineTap& row = rows[i];
      uint8_t* out = dst + int64_t{i} * dst_stride;
      for (int j = 0; j < dst_width; ++j) {
        const BSplineTap& column = columns[j];
        for (int channel = 0; channel < kBytesPerPixel; ++channel) {
          double sum = 0;
          for (int m = 0; m < 4; ++m) {
            const uint8_t* in = src + column.offsets[m] + channel;
            for (int n = 0; n < 4; ++n) sum += in[row.offsets[n]] * column.weights[m] * row.weights[n];
          }
          out[channel] = ToByte(sum);
        }
        out += kBytesPerPixel;
      }
    }
  });
  return 1;
}

int SetWarpThreadCount(int threads) {
  return thread_setting.exchange(threads < 0 ? 0 : threads, std::memory_order_relaxed);
}

int WarpImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x,
              double factor_y, int mode) {
  using Kernel = int (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int, double, double);
  static constexpr Kernel kKernels[] = {WarpNearest, WarpBilinear, WarpBSpline};
  if (src.info.biBitCount != 24) return 0;
  if (mode < 0 || mode > 2) return 0;
  if (!std::isfinite(factor_x) || !std::isfinite(factor_y)) return 0;
  if (width < 1 || src.width < 1 || src.height < 1 || !src.pixels) return 0;
  int64_t src_stride = StrideFor(src.width, 24);
  int64_t dst_stride = StrideFor(width, 24);
  if (src_stride > INT32_MAX || dst_stride > INT32_MAX) return 0;

  ImageRecord scratch{};
  if (height > 0) {
    // Both factors are below 2^31, so the product fits; the allocator refuses what it cannot hold.
    AllocPixels(scratch, static_cast<uint64_t>(dst_stride) * static_cast<uint64_t>(height));
    if (!scratch.pixels) return 0;
  }
  if (!kKernels[mode](src.pixels, src.width, src.height, static_cast<int>(src_stride), scratch.pixels,
                      width, height, static_cast<int>(dst_stride), factor_x, factor_y)) {
    FreePixels(scratch);
    return 0;
  }

  if (&dst == &src) {
    FreePixels(dst);
  } else {
    dst = src;
  }
  dst.pixel_handle = scratch.pixel_handle;
  dst.pixels = scratch.pixels;
  dst.row_cursor = nullptr;
  dst.width = dst.source_width = dst.info.biWidth = width;
  dst.height = dst.source_height = dst.info.biHeight = height;
  dst.stride = static_cast<int32_t>(dst_stride);
  return 1;
}
