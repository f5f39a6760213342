#include "image/Warp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "image/PixelMemory.h"

// Speed without changing a single byte:
//  - everything that depends only on a column or a row (indices, fractions, B-spline weights) is
//    computed once into tables;
//  - per pixel the same double operations run in the same order as the plain formulas, the three
//    channels side by side in the lanes of one vector where the processor has wide vectors;
//  - when source rows are read many times (enlarging, same size) each is converted to doubles once;
//  - rows that read the same two source rows share the bilinear terms that do not involve fy;
//  - large pictures are split into bands of rows, one per core.
// Contraction into fused multiply-adds is off for the whole build, so every lane and every
// instruction set rounds exactly as scalar code does.

// clang refuses wide vectors between the band loops' helpers (it does not fold them as GCC does), so
// its builds (the fuzz targets) take the plain lanes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define WARP_WIDE_VERSION 1
// The band loops take and return wide vectors only between functions that flatten folds into one
// AVX2 body, so the calling convention for wide vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"
#else
#define WARP_WIDE_VERSION 0
#endif

namespace {

constexpr int kBytesPerPixel = 3;

// Below this much work (destination pixels times source taps) starting threads costs more than it saves.
constexpr int64_t kParallelWork = int64_t{1} << 18;
constexpr int kMaximumThreads = 16;

std::atomic<int> thread_setting{0};
std::atomic<int> wide_vectors_allowed{1};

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
int32_t ClampIndex(int64_t index, int size) {
  if (index > size - 1) index = size - 1;
  if (index < 0) index = 0;
  return static_cast<int32_t>(index);
}

// Normalised position of destination column or row `index` of `count`, mapped and scaled to the
// source: the same double for every kernel.
double SourcePosition(int index, int count, int source_size, double factor) {
  return source_size * WarpPosition(static_cast<double>(index) / count, factor);
}

uint8_t ToByte(double value) {
  if (value > 255) return 255;
  if (value > 0) return static_cast<uint8_t>(value);
  return 0;  // also for NaN, which only absurd positions produce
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
void FillRows(int rows, int64_t work_per_row, const Fill& fill) {
  int threads = ThreadsFor(rows, rows * work_per_row);
  if (threads == 1) {
    fill(0, rows);
    return;
  }
  auto band_start = [rows, threads](int part) { return static_cast<int>(int64_t{rows} * part / threads); };
  // A band whose thread cannot be started (no memory, no threads left) is filled here instead.
  std::vector<std::thread> workers;
  int started = 1;
  try {
    workers.reserve(threads - 1);
    for (; started < threads; ++started)
      workers.emplace_back(
          [&fill, first = band_start(started), end = band_start(started + 1)] { fill(first, end); });
  } catch (...) {
  }
  fill(0, band_start(1));
  for (int part = started; part < threads; ++part) fill(band_start(part), band_start(part + 1));
  for (std::thread& worker : workers) worker.join();
}

// The source block. Pixels are read four bytes at a time (the fourth belongs to the next pixel or to
// the row's padding and is ignored); only after the last pixel of the top row of a block without
// padding is that byte missing, so that one row is read from a copy with a spare byte.
class SourceBlock {
 public:
  bool Prepare(const uint8_t* pixels, int width, int height, int stride) {
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    stride_ = stride;
    int64_t used = int64_t{width} * kBytesPerPixel;
    if (used < stride) return true;
    top_copy_ = NewTable<uint8_t>(used + 1);
    if (!top_copy_) return false;
    std::memcpy(top_copy_.get(), pixels + int64_t{height - 1} * stride, static_cast<size_t>(used));
    top_copy_[used] = 0;
    return true;
  }
  // `row` is a clamped storage row.
  const uint8_t* Row(int row) const {
    return row == height_ - 1 && top_copy_ ? top_copy_.get() : pixels_ + int64_t{row} * stride_;
  }
  int width() const { return width_; }

 private:
  const uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int64_t stride_ = 0;
  std::unique_ptr<uint8_t[]> top_copy_;
};

// Rows read straight from the source bytes.
class DirectRows {
 public:
  using Unit = uint8_t;
  explicit DirectRows(const SourceBlock& source) : source_(source) {}
  const uint8_t* Row(int row) { return source_.Row(row); }

 private:
  const SourceBlock& source_;
};

// Rows converted to doubles once and kept while consecutive destination rows read them. Slots are
// chosen by row number modulo the slot count, so the 2 or 4 consecutive rows a kernel reads at once
// never evict each other. Each row holds 3 doubles per pixel plus one spare, for 4-lane loads.
template <typename Lanes>
class ConvertedRows {
 public:
  using Unit = double;
  bool Prepare(const SourceBlock& source, int slots) {
    source_ = &source;
    slots_ = slots;
    count_ = int64_t{source.width()} * kBytesPerPixel;
    // Rows start on cache lines, so the conversion's stores never straddle two.
    row_length_ = (count_ + 1 + kDoublesPerLine - 1) / kDoublesPerLine * kDoublesPerLine;
    block_ = NewTable<double>(row_length_ * slots + kDoublesPerLine);
    if (!block_) return false;
    uintptr_t address = reinterpret_cast<uintptr_t>(block_.get());
    values_ = block_.get() + (-address / sizeof(double)) % kDoublesPerLine;
    for (int slot = 0; slot < slots; ++slot) {
      tags_[slot] = -1;
      values_[row_length_ * slot + count_] = 0;
    }
    return true;
  }
  const double* Row(int row) {
    int slot = row & (slots_ - 1);
    double* values = values_ + row_length_ * slot;
    if (tags_[slot] != row) {
      Lanes::Convert(source_->Row(row), count_, values);
      tags_[slot] = row;
    }
    return values;
  }

 private:
  static constexpr int kDoublesPerLine = 64 / sizeof(double);
  const SourceBlock* source_ = nullptr;
  int slots_ = 0;
  int64_t count_ = 0;       // doubles converted per row
  int64_t row_length_ = 0;  // doubles from one row's start to the next
  int tags_[4] = {};
  std::unique_ptr<double[]> block_;
  double* values_ = nullptr;
};

// Writes one pixel's 3 bytes held in the low 24 bits; all but the last pixel of a row may write a
// fourth byte onto the next pixel, which is written after it.
inline void PutPixel(uint8_t* out, uint32_t bytes, bool last) {
  if (last)
    std::memcpy(out, &bytes, kBytesPerPixel);
  else
    std::memcpy(out, &bytes, sizeof bytes);
}

// Lane sets: one pixel's channels as doubles, with Splat, Load (from bytes or converted doubles),
// Convert (a run of bytes to doubles) and Put1/Put4 (clamp to 0 .. 255, truncate toward zero and
// store one or four pixels). Arithmetic is written with ordinary operators.

struct PlainLanes {
  struct V {
    double lane[3];
  };
  static V Splat(double value) { return {{value, value, value}}; }
  template <typename T>
  static V Load(const T* pixel) {
    return {{static_cast<double>(pixel[0]), static_cast<double>(pixel[1]), static_cast<double>(pixel[2])}};
  }
  static void Convert(const uint8_t* __restrict bytes, int64_t count, double* __restrict values) {
    for (int64_t k = 0; k < count; ++k) values[k] = bytes[k];
  }
  static void Put1(uint8_t* out, V value) {
    for (int channel = 0; channel < kBytesPerPixel; ++channel) out[channel] = ToByte(value.lane[channel]);
  }
  static void Put4(uint8_t* out, V p0, V p1, V p2, V p3) {
    Put1(out, p0);
    Put1(out + 3, p1);
    Put1(out + 6, p2);
    Put1(out + 9, p3);
  }
};

template <typename Operation>
PlainLanes::V EachLane(PlainLanes::V a, PlainLanes::V b, Operation operation) {
  return {
      {operation(a.lane[0], b.lane[0]), operation(a.lane[1], b.lane[1]), operation(a.lane[2], b.lane[2])}};
}
PlainLanes::V operator+(PlainLanes::V a, PlainLanes::V b) {
  return EachLane(a, b, [](double x, double y) { return x + y; });
}
PlainLanes::V operator-(PlainLanes::V a, PlainLanes::V b) {
  return EachLane(a, b, [](double x, double y) { return x - y; });
}
PlainLanes::V operator*(PlainLanes::V a, PlainLanes::V b) {
  return EachLane(a, b, [](double x, double y) { return x * y; });
}

#if WARP_WIDE_VERSION
#define WARP_AVX2 __attribute__((target("avx2")))
// Four lanes of AVX2: blue, green, red and a spare lane computed along and never stored.
struct WideLanes {
  using V = __m256d;
  WARP_AVX2 static V Splat(double value) { return _mm256_set1_pd(value); }
  WARP_AVX2 static V Load(const uint8_t* pixel) {
    int32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
  }
  WARP_AVX2 static V Load(const double* pixel) { return _mm256_loadu_pd(pixel); }
  WARP_AVX2 static void Convert(const uint8_t* bytes, int64_t count, double* values) {
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
      __m256i whole = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
      _mm256_storeu_pd(values + k, _mm256_cvtepi32_pd(_mm256_castsi256_si128(whole)));
      _mm256_storeu_pd(values + k + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(whole, 1)));
    }
    for (; k < count; ++k) values[k] = bytes[k];
  }
  // min returns its second operand for NaN; truncation turns NaN and every value beyond the int range
  // into INT32_MIN, and the saturating packs take what is below 0 to 0: the same bytes as ToByte.
  WARP_AVX2 static __m128i Whole(V value) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255), value));
  }
  WARP_AVX2 static void Put1(uint8_t* out, V value) {
    __m128i words = _mm_packs_epi32(Whole(value), Whole(value));
    uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(out, &bytes, kBytesPerPixel);
  }
  WARP_AVX2 static void Put4(uint8_t* out, V p0, V p1, V p2, V p3) {
    __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(Whole(p0), Whole(p1)), _mm_packs_epi32(Whole(p2), Whole(p3)));
    bytes = _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    uint32_t tail = static_cast<uint32_t>(_mm_extract_epi32(bytes, 2));
    std::memcpy(out + 8, &tail, sizeof tail);
  }
};
#endif

// ----- the per-column and per-row tables of each kernel

struct BilinearTap {
  int32_t near;     // clamped x0 or y0: byte offset of the column, or storage row
  int32_t far;      // clamped x0 + 1 or y0 + 1
  double fraction;  // position minus its truncation
};

struct BSplineTap {
  int32_t index[4];  // clamped x0 - 1 .. x0 + 2 (byte offsets) or y0 - 1 .. y0 + 2 (storage rows)
  double weight[4];  // BSplineWeight(m - dx) for columns, BSplineWeight(dy - n) for rows
};

BilinearTap MakeBilinearTap(double position, int size, int scale) {
  int64_t whole = Truncate(position);
  return {ClampIndex(whole, size) * scale, ClampIndex(whole + 1, size) * scale, position - whole};
}

BSplineTap MakeBSplineTap(double position, int size, int scale, bool is_row) {
  int64_t whole = Truncate(position);
  double fraction = position - whole;
  BSplineTap tap;
  for (int k = -1; k <= 2; ++k) {
    tap.index[k + 1] = ClampIndex(whole + k, size) * scale;
    tap.weight[k + 1] = is_row ? BSplineWeight(fraction - k) : BSplineWeight(k - fraction);
  }
  return tap;
}

// Everything a band of rows needs; the tables hold one entry per destination row and column.
template <typename Tap>
struct Job {
  const SourceBlock* source;
  const Tap* rows;
  const Tap* columns;
  uint8_t* dst;
  int dst_width;
  int dst_stride;
  bool convert_rows;
};

// Stores value_of(j) for every destination column j of a row, four pixels at a time. Everything a row
// loop reads is copied out of the job first: stores of bytes may alias anything, and values held in
// locals need not be fetched again after each one.
template <typename Lanes, typename ValueOf>
inline void ForEachPixel(uint8_t* out, int width, const ValueOf& value_of) {
  int j = 0;
  for (; j + 4 <= width; j += 4, out += 4 * kBytesPerPixel)
    Lanes::Put4(out, value_of(j), value_of(j + 1), value_of(j + 2), value_of(j + 3));
  for (; j < width; ++j, out += kBytesPerPixel) Lanes::Put1(out, value_of(j));
}

bool SameSourceRows(const BilinearTap& a, const BilinearTap& b) {
  return a.near == b.near && a.far == b.far;
}

// a + (b - a) fx + (c - a) fy + (a - b - c + d) fx fy, left to right; differences of whole numbers
// below 256 are exact in double, as they would be in integers.
// Enlarging gives runs of rows between the same two source rows. Within a run only the terms with fy
// change, so the first row keeps a + (b - a) fx, c - a and (a - b - c + d) fx per column, and the
// others finish the same sum from them.
template <typename Lanes, typename Rows>
inline void BilinearBand(const Job<BilinearTap>& job, Rows& rows, int first, int end) {
  using V = typename Lanes::V;
  struct Kept {
    V start, rise, bend;
  };
  const BilinearTap* const columns = job.columns;
  const int width = job.dst_width;
  std::unique_ptr<Kept[]> kept_table;
  int kept_for = -1;  // the row whose source rows the kept terms belong to
  for (int i = first; i < end; ++i) {
    const BilinearTap row = job.rows[i];
    const V fy = Lanes::Splat(row.fraction);
    uint8_t* out = job.dst + int64_t{i} * job.dst_stride;
    if (kept_for >= 0 && SameSourceRows(row, job.rows[kept_for])) {
      const Kept* const kept = kept_table.get();
      ForEachPixel<Lanes>(out, width,
                          [=](int j) { return kept[j].start + kept[j].rise * fy + kept[j].bend * fy; });
      continue;
    }
    bool keep = i + 1 < end && SameSourceRows(row, job.rows[i + 1]);
    if (keep && !kept_table) kept_table.reset(new (std::nothrow) Kept[static_cast<size_t>(width)]);
    keep = keep && kept_table;
    kept_for = keep ? i : -1;
    Kept* const kept = kept_table.get();
    const auto* const near_row = rows.Row(row.near);
    const auto* const far_row = rows.Row(row.far);
    ForEachPixel<Lanes>(out, width, [=](int j) {
      const BilinearTap& column = columns[j];
      const V fx = Lanes::Splat(column.fraction);
      V a = Lanes::Load(near_row + column.near), b = Lanes::Load(near_row + column.far);
      V c = Lanes::Load(far_row + column.near), d = Lanes::Load(far_row + column.far);
      V start = a + (b - a) * fx, rise = c - a, bend = (a - b - c + d) * fx;
      if (keep) kept[j] = {start, rise, bend};
      return start + rise * fy + bend * fy;
    });
  }
}

// Sum over columns m (outer) and rows n (inner) of sample x column weight x row weight, in that order.
template <typename Lanes, typename Rows>
inline void BSplineBand(const Job<BSplineTap>& job, Rows& rows, int first, int end) {
  using V = typename Lanes::V;
  const BSplineTap* const columns = job.columns;
  const int width = job.dst_width;
  for (int i = first; i < end; ++i) {
    const BSplineTap& row = job.rows[i];
    const typename Rows::Unit* row_start[4] = {rows.Row(row.index[0]), rows.Row(row.index[1]),
                                               rows.Row(row.index[2]), rows.Row(row.index[3])};
    const V wy[4] = {Lanes::Splat(row.weight[0]), Lanes::Splat(row.weight[1]), Lanes::Splat(row.weight[2]),
                     Lanes::Splat(row.weight[3])};
    ForEachPixel<Lanes>(job.dst + int64_t{i} * job.dst_stride, width, [&](int j) {
      const BSplineTap& column = columns[j];
      V sum = Lanes::Splat(0);
      for (int m = 0; m < 4; ++m) {
        const V wx = Lanes::Splat(column.weight[m]);
        for (int n = 0; n < 4; ++n) sum = sum + Lanes::Load(row_start[n] + column.index[m]) * wx * wy[n];
      }
      return sum;
    });
  }
}

// Converted rows when the job asks for them and their memory can be had, else the bytes directly:
// the results are the same either way.
template <typename Lanes, typename Tap, typename Band>
inline void RunBand(const Job<Tap>& job, int slots, int first, int end, Band band) {
  ConvertedRows<Lanes> converted;
  if (job.convert_rows && converted.Prepare(*job.source, slots)) {
    band(job, converted, first, end);
    return;
  }
  DirectRows direct(*job.source);
  band(job, direct, first, end);
}

// Each band loop in the portable form and, where the processor has it, in AVX2; flatten folds the
// lane helpers and the table-driven loops into one body for each instruction set.
__attribute__((flatten)) void BilinearRowsPlain(const Job<BilinearTap>& job, int first, int end) {
  RunBand<PlainLanes>(job, 2, first, end,
                      [](auto& j, auto& rows, int f, int e) { BilinearBand<PlainLanes>(j, rows, f, e); });
}
__attribute__((flatten)) void BSplineRowsPlain(const Job<BSplineTap>& job, int first, int end) {
  RunBand<PlainLanes>(job, 4, first, end,
                      [](auto& j, auto& rows, int f, int e) { BSplineBand<PlainLanes>(j, rows, f, e); });
}
#if WARP_WIDE_VERSION
__attribute__((target("avx2"), flatten)) void BilinearRowsWide(const Job<BilinearTap>& job, int first,
                                                               int end) {
  RunBand<WideLanes>(job, 2, first, end,
                     [](auto& j, auto& rows, int f, int e) { BilinearBand<WideLanes>(j, rows, f, e); });
}
__attribute__((target("avx2"), flatten)) void BSplineRowsWide(const Job<BSplineTap>& job, int first,
                                                              int end) {
  RunBand<WideLanes>(job, 4, first, end,
                     [](auto& j, auto& rows, int f, int e) { BSplineBand<WideLanes>(j, rows, f, e); });
}
#endif

bool UseWideVersion() {
#if WARP_WIDE_VERSION
  static const bool available = __builtin_cpu_supports("avx2");
  return available && wide_vectors_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

bool Refused(int src_width, int src_height, int dst_width) {
  return dst_width <= 0 || src_width <= 0 || src_height <= 0;
}

// Builds the tables, then fills the rows. `taps_per_axis` is 2 (bilinear) or 4 (B-spline).
template <typename Tap, typename MakeTap>
int RunKernel(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst, int dst_width,
              int dst_height, int dst_stride, double factor_x, double factor_y, int taps_per_axis,
              MakeTap make_tap, void (*plain)(const Job<Tap>&, int, int),
              void (*wide)(const Job<Tap>&, int, int)) {
  if (Refused(src_width, src_height, dst_width)) return 0;
  if (dst_height <= 0) return 1;
  SourceBlock source;
  std::unique_ptr<Tap[]> rows = NewTable<Tap>(dst_height);
  std::unique_ptr<Tap[]> columns = NewTable<Tap>(dst_width);
  if (!rows || !columns || !source.Prepare(src, src_width, src_height, src_stride)) return 0;
  for (int i = 0; i < dst_height; ++i)
    rows[i] = make_tap(SourcePosition(i, dst_height, src_height, factor_y), src_height, 1, true);
  for (int j = 0; j < dst_width; ++j)
    columns[j] =
        make_tap(SourcePosition(j, dst_width, src_width, factor_x), src_width, kBytesPerPixel, false);

  // Converting a source value to double costs about the same whether done once per row or per tap
  // read; converting whole rows pays when the taps outnumber the values of the rows they touch
  // (enlarging, same size), not when shrinking skips most of every row.
  int64_t taps = int64_t{taps_per_axis} * taps_per_axis;
  int64_t rows_read = std::min<int64_t>(src_height, int64_t{dst_height} * taps_per_axis);
  bool convert_rows = rows_read * src_width < int64_t{dst_width} * dst_height * taps;

  Job<Tap> job{&source, rows.get(), columns.get(), dst, dst_width, dst_stride, convert_rows};
  void (*fill_rows)(const Job<Tap>&, int, int) = wide && UseWideVersion() ? wide : plain;
  FillRows(dst_height, dst_width * taps,
           [&job, fill_rows](int first, int end) { fill_rows(job, first, end); });
  return 1;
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
  SourceBlock source;
  std::unique_ptr<const uint8_t*[]> rows = NewTable<const uint8_t*>(dst_height);
  std::unique_ptr<int32_t[]> columns = NewTable<int32_t>(dst_width);
  if (!rows || !columns || !source.Prepare(src, src_width, src_height, src_stride)) return 0;
  for (int i = 0; i < dst_height; ++i)
    rows[i] =
        source.Row(ClampIndex(Truncate(SourcePosition(i, dst_height, src_height, factor_y)), src_height));
  for (int j = 0; j < dst_width; ++j)
    columns[j] =
        ClampIndex(Truncate(SourcePosition(j, dst_width, src_width, factor_x)), src_width) * kBytesPerPixel;

  const uint8_t* const* const row_table = rows.get();
  const int32_t* const column_table = columns.get();
  FillRows(dst_height, dst_width, [=](int first, int end) {
    for (int i = first; i < end; ++i) {
      uint8_t* out = dst + int64_t{i} * dst_stride;
      // Enlarging maps neighbouring rows to one source row: the row already made is the answer.
      if (i > first && row_table[i] == row_table[i - 1]) {
        std::memcpy(out, out - dst_stride, static_cast<size_t>(dst_width) * kBytesPerPixel);
        continue;
      }
      const uint8_t* const in = row_table[i];
      auto pixel = [in, column_table](int j) {
        uint32_t bytes;
        std::memcpy(&bytes, in + column_table[j], sizeof bytes);
        return bytes;
      };
      int last = dst_width - 1;
      for (int j = 0; j < last; ++j, out += kBytesPerPixel) PutPixel(out, pixel(j), false);
      PutPixel(out, pixel(last), true);
    }
  });
  return 1;
}

int WarpBilinear(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                 int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  void (*wide)(const Job<BilinearTap>&, int, int) = nullptr;
#if WARP_WIDE_VERSION
  wide = BilinearRowsWide;
#endif
  auto make_tap = [](double position, int size, int scale, bool) {
    return MakeBilinearTap(position, size, scale);
  };
  return RunKernel<BilinearTap>(src, src_width, src_height, src_stride, dst, dst_width, dst_height,
                                dst_stride, factor_x, factor_y, 2, make_tap, BilinearRowsPlain, wide);
}

int WarpBSpline(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  void (*wide)(const Job<BSplineTap>&, int, int) = nullptr;
#if WARP_WIDE_VERSION
  wide = BSplineRowsWide;
#endif
  return RunKernel<BSplineTap>(src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride,
                               factor_x, factor_y, 4, MakeBSplineTap, BSplineRowsPlain, wide);
}

int SetWarpThreadCount(int threads) {
  return thread_setting.exchange(threads < 0 ? 0 : threads, std::memory_order_relaxed);
}

int SetWarpWideVectors(int allowed) {
  return wide_vectors_allowed.exchange(allowed ? 1 : 0, std::memory_order_relaxed);
}

int WarpImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x, double factor_y,
              int mode) {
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
    // Stride and height are both below 2^31, so the product fits; the allocator refuses what it cannot hold.
    AllocPixels(scratch, static_cast<uint64_t>(dst_stride) * static_cast<uint64_t>(height));
    if (!scratch.pixels) return 0;
  }
  if (!kKernels[mode](src.pixels, src.width, src.height, static_cast<int>(src_stride), scratch.pixels, width,
                      height, static_cast<int>(dst_stride), factor_x, factor_y)) {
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
