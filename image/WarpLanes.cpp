#include "image/WarpLanes.h"

#include <atomic>
#include <cstring>
#include <new>

#include "image/WarpTables.h"

// Speed without changing a single byte:
//  - when source rows are read many times (enlarging, same size) each is converted to doubles once;
//  - rows that read the same two source rows share the bilinear terms that do not involve fy;
//  - the area kernel sums source rows down with every lane busy before it resamples across.
// Contraction into fused multiply-adds is off for the whole build, so every lane and every
// instruction set rounds exactly as scalar code does.

// clang refuses wide vectors between the row loops' helpers (it does not fold them as GCC does), so
// its builds (the fuzz targets) take the plain lanes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define WARP_WIDE_VERSION 1
// The row loops take and return wide vectors only between functions that flatten folds into one
// AVX2 body, so the calling convention for wide vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"
#else
#define WARP_WIDE_VERSION 0
#endif

namespace warp {

namespace {
std::atomic<int> wide_vectors_allowed{1};
}  // namespace

bool SourceBlock::Prepare(const uint8_t* pixels, int width, int height, int stride) {
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  stride_ = stride;
  spare_row_ = -1;
  int64_t used = int64_t{width} * kBytesPerPixel;
  if (used < (stride < 0 ? -int64_t{stride} : stride)) return true;
  if (spare_size_ < used + 1) {
    spare_ = NewTable<uint8_t>(used + 1);
    spare_size_ = spare_ ? used + 1 : 0;
    if (!spare_) return false;
  }
  spare_row_ = stride > 0 ? height - 1 : 0;
  std::memcpy(spare_.get(), pixels + int64_t{spare_row_} * stride, static_cast<size_t>(used));
  spare_[used] = 0;
  return true;
}

void BandMemory::Forget() {
  slots = 0;
  failed = false;
}

double* BandMemory::Doubles(int store, int64_t count) {
  constexpr int64_t kDoublesPerLine = 64 / sizeof(double);
  Store& chosen = stores_[store];
  if (chosen.count < count) {
    chosen.block = NewTable<double>(count + kDoublesPerLine);
    chosen.count = chosen.block ? count : 0;
    if (store == 0) slots = 0;
    if (!chosen.block) return nullptr;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(chosen.block.get());
  return chosen.block.get() + (-address / sizeof(double)) % kDoublesPerLine;
}

namespace {

// Rows read straight from the source bytes. Kernels read them so when they reduce a picture, where
// consecutive destination rows take source rows far apart: too far for the processor to guess, so
// the kernels ask for the next destination row's source bytes while they make the current one.
class DirectRows {
 public:
  using Unit = uint8_t;
  static constexpr bool kPrefetchNextRow = true;
  explicit DirectRows(const SourceBlock& source) : source_(source) {}
  const uint8_t* Row(int row) { return source_.Row(row); }

 private:
  const SourceBlock& source_;
};

// Rows made once and kept in slots while consecutive destination rows read them: converted to
// doubles. Slots are chosen by row number modulo the slot count (a power of two), so the
// consecutive rows a kernel reads at once never evict each other.
// Each row holds 3 doubles per pixel plus one spare, for 4-lane loads and stores.
template <typename Make>
class KeptRows {
 public:
  using Unit = double;
  static constexpr bool kPrefetchNextRow = false;
  KeptRows(BandMemory& memory, int64_t count, const Make& make)
      : memory_(memory), count_(count), make_(make) {}
  bool Prepare(int slots) {
    // Rows start on cache lines, so their stores never straddle two.
    row_length_ = (count_ + 1 + 7) / 8 * 8;
    values_ = memory_.Doubles(0, row_length_ * slots);
    if (!values_) return false;
    if (memory_.slots != slots) {
      memory_.slots = slots;
      for (int slot = 0; slot < slots; ++slot) memory_.tags[slot] = -1;
    }
    return true;
  }
  const double* Row(int row) {
    int slot = row & (memory_.slots - 1);
    double* values = values_ + row_length_ * slot;
    if (memory_.tags[slot] != row) {
      make_(row, values);
      values[count_] = 0;
      memory_.tags[slot] = row;
    }
    return values;
  }

 private:
  BandMemory& memory_;
  int64_t count_;
  const Make& make_;
  int64_t row_length_ = 0;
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

// Lane sets: one pixel's channels as doubles, with Splat, Load (from bytes or doubles), Store (to
// doubles; the wide set also writes the next pixel's first value), Convert (a run of bytes to
// doubles) and Put1/Put4 (clamp to 0 .. 255, truncate toward zero and store one or four pixels).
// Arithmetic is written with ordinary operators.

struct PlainLanes {
  struct V {
    double lane[3];
  };
  static V Splat(double value) { return {{value, value, value}}; }
  template <typename T>
  static V Load(const T* pixel) {
    return {{static_cast<double>(pixel[0]), static_cast<double>(pixel[1]), static_cast<double>(pixel[2])}};
  }
  static void Store(double* pixel, V value) {
    for (int channel = 0; channel < kBytesPerPixel; ++channel) pixel[channel] = value.lane[channel];
  }
  static void Convert(const uint8_t* __restrict bytes, int64_t count, double* __restrict values) {
    for (int64_t k = 0; k < count; ++k) values[k] = bytes[k];
  }
  static void AddRow(const uint8_t* __restrict bytes, int64_t count, double weight, bool first,
                     double* __restrict sums) {
    for (int64_t k = 0; k < count; ++k) sums[k] = (first ? 0.0 : sums[k]) + bytes[k] * weight;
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
// Four lanes of AVX2: blue, green, red and a spare lane computed along and never stored as a byte.
struct WideLanes {
  using V = __m256d;
  WARP_AVX2 static V Splat(double value) { return _mm256_set1_pd(value); }
  WARP_AVX2 static V Load(const uint8_t* pixel) {
    int32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
  }
  WARP_AVX2 static V Load(const double* pixel) { return _mm256_loadu_pd(pixel); }
  WARP_AVX2 static void Store(double* pixel, V value) { _mm256_storeu_pd(pixel, value); }
  WARP_AVX2 static void Convert(const uint8_t* bytes, int64_t count, double* values) {
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
      __m256i whole = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
      _mm256_storeu_pd(values + k, _mm256_cvtepi32_pd(_mm256_castsi256_si128(whole)));
      _mm256_storeu_pd(values + k + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(whole, 1)));
    }
    for (; k < count; ++k) values[k] = bytes[k];
  }
  WARP_AVX2 static void AddRow(const uint8_t* bytes, int64_t count, double weight, bool first, double* sums) {
    const __m256d factor = _mm256_set1_pd(weight);
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
      __m256i whole = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
      __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(whole));
      __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(whole, 1));
      __m256d before_low = first ? _mm256_setzero_pd() : _mm256_loadu_pd(sums + k);
      __m256d before_high = first ? _mm256_setzero_pd() : _mm256_loadu_pd(sums + k + 4);
      _mm256_storeu_pd(sums + k, _mm256_add_pd(before_low, _mm256_mul_pd(low, factor)));
      _mm256_storeu_pd(sums + k + 4, _mm256_add_pd(before_high, _mm256_mul_pd(high, factor)));
    }
    for (; k < count; ++k) sums[k] = (first ? 0.0 : sums[k]) + bytes[k] * weight;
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

void NearestRows(const NearestJob& job, BandMemory&, int first, int end) {
  const int32_t* const columns = job.columns;
  const int width = job.dst_width;
  for (int i = first; i < end; ++i) {
    uint8_t* out = job.dst + i * job.dst_stride;
    // Enlarging maps neighbouring rows to one source row: the row already made is the answer.
    if (i > first && job.rows[i] == job.rows[i - 1]) {
      std::memcpy(out, out - job.dst_stride, static_cast<size_t>(width) * kBytesPerPixel);
      continue;
    }
    const uint8_t* const in = job.source->Row(job.rows[i]);
    auto pixel = [in, columns](int j) {
      uint32_t bytes;
      std::memcpy(&bytes, in + columns[j], sizeof bytes);
      return bytes;
    };
    int last = width - 1;
    for (int j = 0; j < last; ++j, out += kBytesPerPixel) PutPixel(out, pixel(j), false);
    PutPixel(out, pixel(last), true);
  }
}

bool SameSourceRows(const BilinearTap& a, const BilinearTap& b) { return a.near == b.near && a.far == b.far; }

// a + (b - a) fx + (c - a) fy + (a - b - c + d) fx fy, left to right; differences of whole numbers
// below 256 are exact in double, as they would be in integers.
// Enlarging gives runs of rows between the same two source rows. Within a run only the terms with fy
// change, so the first row keeps a + (b - a) fx, c - a and (a - b - c + d) fx per column, and the
// others finish the same sum from them.
template <typename Lanes, typename Rows>
inline void BilinearBand(const TapJob<BilinearTap>& job, BandMemory& memory, Rows& rows, int first, int end) {
  using V = typename Lanes::V;
  struct Kept {
    V start, rise, bend;
  };
  const BilinearTap* const columns = job.columns;
  const int width = job.dst_width;
  Kept* kept_table = nullptr;
  bool kept_tried = false;
  int kept_for = -1;  // the row whose source rows the kept terms belong to
  for (int i = first; i < end; ++i) {
    const BilinearTap row = job.rows[i];
    const V fy = Lanes::Splat(row.fraction);
    uint8_t* out = job.dst + i * job.dst_stride;
    if (kept_for >= 0 && SameSourceRows(row, job.rows[kept_for])) {
      const Kept* const kept = kept_table;
      ForEachPixel<Lanes>(out, width,
                          [=](int j) { return kept[j].start + kept[j].rise * fy + kept[j].bend * fy; });
      continue;
    }
    bool keep = i + 1 < end && SameSourceRows(row, job.rows[i + 1]);
    if (keep && !kept_tried) {
      kept_tried = true;
      // Kept holds whole vectors of doubles: the store's doubles become its members.
      double* block = memory.Doubles(1, int64_t{width} * (sizeof(Kept) / sizeof(double)));
      kept_table = reinterpret_cast<Kept*>(block);
    }
    keep = keep && kept_table;
    kept_for = keep ? i : -1;
    Kept* const kept = kept_table;
    const auto* const near_row = rows.Row(row.near);
    const auto* const far_row = rows.Row(row.far);
    const auto* next_near = near_row;
    const auto* next_far = far_row;
    if constexpr (Rows::kPrefetchNextRow) {
      if (i + 1 < end) {
        next_near = rows.Row(job.rows[i + 1].near);
        next_far = rows.Row(job.rows[i + 1].far);
      }
    }
    ForEachPixel<Lanes>(out, width, [=](int j) {
      const BilinearTap& column = columns[j];
      if constexpr (Rows::kPrefetchNextRow) {
        __builtin_prefetch(next_near + column.near);
        __builtin_prefetch(next_far + column.near);
      }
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
inline void BSplineBand(const TapJob<BSplineTap>& job, BandMemory&, Rows& rows, int first, int end) {
  using V = typename Lanes::V;
  const BSplineTap* const columns = job.columns;
  const int width = job.dst_width;
  for (int i = first; i < end; ++i) {
    const BSplineTap& row = job.rows[i];
    const typename Rows::Unit* row_start[4] = {rows.Row(row.index[0]), rows.Row(row.index[1]),
                                               rows.Row(row.index[2]), rows.Row(row.index[3])};
    const V wy[4] = {Lanes::Splat(row.weight[0]), Lanes::Splat(row.weight[1]), Lanes::Splat(row.weight[2]),
                     Lanes::Splat(row.weight[3])};
    const typename Rows::Unit* next_start[4] = {row_start[0], row_start[1], row_start[2], row_start[3]};
    if constexpr (Rows::kPrefetchNextRow) {
      if (i + 1 < end)
        for (int n = 0; n < 4; ++n) next_start[n] = rows.Row(job.rows[i + 1].index[n]);
    }
    ForEachPixel<Lanes>(job.dst + i * job.dst_stride, width, [&](int j) {
      const BSplineTap& column = columns[j];
      if constexpr (Rows::kPrefetchNextRow) {
        for (int n = 0; n < 4; ++n) __builtin_prefetch(next_start[n] + column.index[0]);
      }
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
inline void RunTapBand(const TapJob<Tap>& job, BandMemory& memory, int slots, int first, int end, Band band) {
  const SourceBlock& source = *job.source;
  const int64_t count = int64_t{source.width()} * kBytesPerPixel;
  auto convert = [&source, count](int row, double* values) {
    Lanes::Convert(source.Row(row), count, values);
  };
  KeptRows converted(memory, count, convert);
  if (job.convert_rows && converted.Prepare(slots)) {
    band(job, memory, converted, first, end);
    return;
  }
  DirectRows direct(source);
  band(job, memory, direct, first, end);
}

// The area kernel: each destination row first sums its source rows down, byte by byte (sum over its
// row taps of sample x weight, in tap order), then resamples that sum across (sum over the column
// taps of the pixel's sums x weight, in tap order), rounded to nearest. Summing down reads each source
// row straight through, a few times at most, with every lane busy.
template <typename Lanes>
inline void AreaBand(const AreaJob& job, BandMemory& memory, int first, int end) {
  using V = typename Lanes::V;
  const SourceBlock& source = *job.source;
  const AreaTable& columns = *job.columns;
  const AreaTable& rows = *job.rows;
  const int width = job.dst_width;
  const int64_t count = int64_t{source.width()} * kBytesPerPixel;
  // One more double for the spare lane of the last pixel's loads. The store of kept terms, which no
  // row tag describes, so the converted rows' tags stay true.
  double* sums = memory.Doubles(1, count + 1);
  if (!sums) {
    memory.failed = true;  // the kernel cannot run without it: its caller reports the failure
    return;
  }
  sums[count] = 0;
  const int32_t* start = columns.start.get();
  const int32_t* index = columns.index.get();
  const double* weight = columns.weight.get();
  const V half = Lanes::Splat(0.5);
  // Every footprint is at least one source pixel long, so its first row tap starts the sums afresh.
  for (int i = first; i < end; ++i) {
    const int32_t tap_end = rows.start[i + 1];
    for (int32_t tap = rows.start[i]; tap < tap_end; ++tap)
      Lanes::AddRow(source.Row(rows.index[tap]), count, rows.weight[tap], tap == rows.start[i], sums);
    ForEachPixel<Lanes>(job.dst + i * job.dst_stride, width, [=](int j) {
      V sum = Lanes::Splat(0);
      for (int32_t tap = start[j]; tap < start[j + 1]; ++tap)
        sum = sum + Lanes::Load(sums + index[tap]) * Lanes::Splat(weight[tap]);
      return sum + half;
    });
  }
}

// Each row loop in the portable form and, where the processor has it, in AVX2; flatten folds the
// lane helpers and the table-driven loops into one body for each instruction set.
#define WARP_ROW_LOOPS(LANES, ATTRIBUTES)                                                                   \
  ATTRIBUTES void Bilinear##LANES(const TapJob<BilinearTap>& job, BandMemory& memory, int first, int end) { \
    RunTapBand<LANES>(job, memory, 2, first, end, [](auto& j, auto& m, auto& rows, int f, int e) {          \
      BilinearBand<LANES>(j, m, rows, f, e);                                                                \
    });                                                                                                     \
  }                                                                                                         \
  ATTRIBUTES void BSpline##LANES(const TapJob<BSplineTap>& job, BandMemory& memory, int first, int end) {   \
    RunTapBand<LANES>(job, memory, 4, first, end, [](auto& j, auto& m, auto& rows, int f, int e) {          \
      BSplineBand<LANES>(j, m, rows, f, e);                                                                 \
    });                                                                                                     \
  }                                                                                                         \
  ATTRIBUTES void Area##LANES(const AreaJob& job, BandMemory& memory, int first, int end) {                 \
    AreaBand<LANES>(job, memory, first, end);                                                               \
  }

WARP_ROW_LOOPS(PlainLanes, __attribute__((flatten)))
#if WARP_WIDE_VERSION
WARP_ROW_LOOPS(WideLanes, __attribute__((target("avx2"), flatten)))
#endif

}  // namespace

const RowLoops& ChooseRowLoops() {
  static const RowLoops plain = {NearestRows, BilinearPlainLanes, BSplinePlainLanes, AreaPlainLanes};
#if WARP_WIDE_VERSION
  static const bool available = __builtin_cpu_supports("avx2");
  static const RowLoops widest = {NearestRows, BilinearWideLanes, BSplineWideLanes, AreaWideLanes};
  if (available && wide_vectors_allowed.load(std::memory_order_relaxed)) return widest;
#endif
  return plain;
}

}  // namespace warp

int SetWarpWideVectors(int allowed) {
  return warp::wide_vectors_allowed.exchange(allowed ? 1 : 0, std::memory_order_relaxed);
}
