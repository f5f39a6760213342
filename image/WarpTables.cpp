/*
 * Computes each kernel's sampling tables from one axis's warped positions, together with the warp
 * curve, its inverse and the cubic B-spline weight. Axis::Position maps a destination index
 * through WarpPosition or UnwarpPosition to a source position. The Make functions truncate that
 * position, clamp the neighbouring indices into the picture and multiply them by `scale`.
 * AreaTable::Build turns each destination cell's source interval into a run of clamped indices
 * with weights for the part each pixel covers.
 */
#include "image/WarpTables.h"

#include <algorithm>
#include <cmath>

#include "image/Warp.h"

namespace warp {

// Rounds toward zero like a cast but saturates outside the int32 range, and NaN fails every test
// and gives 0. Example: -3.7 gives -3, and 5e9 gives INT32_MAX.
int64_t Truncate(double value) {
  if (value > -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  if (value > 0) return INT32_MAX;
  return value < 0 ? INT32_MIN : 0;
}

// Takes int64 so that whole + 1 cannot overflow. With size at least 1, as CreatePlan requires, the
// result lies in [0, size - 1].
int32_t ClampIndex(int64_t index, int size) {
  if (index > size - 1) index = size - 1;
  if (index < 0) index = 0;
  return static_cast<int32_t>(index);
}

// Truncates and saturates; NaN gives 0. Example: 254.9 gives 254, and -1 gives 0.
uint8_t ToByte(double value) {
  if (value > 255) return 255;
  if (value > 0) return static_cast<uint8_t>(value);
  return 0;
}

// At index 0, u = 0 and c = -1, and both curves give 0; index count gives source_size. Footprint
// uses index count as the far edge of the last cell.
double Axis::Position(double index) const {
  double u = index / count;
  return source_size * (inverse ? UnwarpPosition(u, factor) : WarpPosition(u, factor));
}

int32_t MakeNearestIndex(double position, int size, int scale) {
  return ClampIndex(Truncate(position), size) * scale;
}

BilinearTap MakeBilinearTap(double position, int size, int scale) {
  int64_t whole = Truncate(position);
  // The fraction comes from the unclamped whole part. Example: 3.25 gives indices 3 and 4 with
  // fraction 0.25. At the right edge both indices clamp to the last pixel, so the fraction has no
  // effect there.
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

namespace {

// Positions beyond the picture's edges add nothing but edge pixels, so intervals are kept inside
// them; this also bounds the number of taps for absurd factors.
double InsidePicture(double position, int size) {
  if (!(position > 0)) return 0;  // NaN included
  return position < size ? position : size;
}

struct Interval {
  double low, high, length;
};

// Clamps the source cell between destination indices i and i + 1, and swaps its ends if the curve
// runs backward. A cell shorter than one pixel is widened to one pixel around its middle, and may
// reach past the edges. Example: [4.2, 4.6] becomes [3.9, 4.9] with length 1.
Interval Footprint(const Axis& axis, int i) {
  double low = InsidePicture(axis.Position(i), axis.source_size);
  double high = InsidePicture(axis.Position(i + 1), axis.source_size);
  if (high < low) std::swap(low, high);
  double length = high - low;
  if (length < 1) {
    double middle = (low + high) / 2;
    return {middle - 0.5, middle + 0.5, 1.0};
  }
  return {low, high, length};
}

}  // namespace

// Two passes, both calling Footprint in the same way: the first counts taps to size the arrays,
// the second fills them. Covered lengths add up to the interval's length, so a cell's weights sum
// to 1 up to rounding. Example: [3.9, 4.9] gives pixel 3 weight 0.1 and pixel 4 weight 0.9.
bool AreaTable::Build(const Axis& axis, int scale) {
  int64_t taps = 0;
  for (int i = 0; i < axis.count; ++i) {
    Interval interval = Footprint(axis, i);
    taps += static_cast<int64_t>(std::ceil(interval.high)) - static_cast<int64_t>(std::floor(interval.low));
  }
  // Tap positions are int32, so a larger total fails instead of wrapping.
  if (taps > INT32_MAX) return false;
  start = NewTable<int32_t>(int64_t{axis.count} + 1);
  index = NewTable<int32_t>(taps);
  weight = NewTable<double>(taps);
  if (!start || !index || !weight) return false;
  int32_t tap = 0;
  most_taps = 0;
  for (int i = 0; i < axis.count; ++i) {
    Interval interval = Footprint(axis, i);
    start[i] = tap;
    int64_t first = static_cast<int64_t>(std::floor(interval.low));
    int64_t end = static_cast<int64_t>(std::ceil(interval.high));
    for (int64_t s = first; s < end; ++s, ++tap) {
      double covered = std::min(interval.high, static_cast<double>(s + 1)) -
                       std::max(interval.low, static_cast<double>(s));
      index[tap] = ClampIndex(s, axis.source_size) * scale;
      weight[tap] = covered / interval.length;
    }
    most_taps = std::max(most_taps, static_cast<int>(tap - start[i]));
  }
  // This closes the last run, so cell i's taps are start[i] .. start[i + 1] - 1.
  start[axis.count] = tap;
  return true;
}

}  // namespace warp

// Centres u on [-1, 1], blends the line and the cube by k, and maps back. The ends 0 and 1 stay
// fixed for any k, and k = 1 gives u unchanged.
double WarpPosition(double u, double k) {
  double c = (u - 0.5) * 2;
  double t = k * c + (1 - k) * (c * c * c);
  return 0.5 * t + 0.5;
}

double UnwarpPosition(double t, double k) {
  // Solve k u + (1 - k) u^3 = c for u in [-1, 1], where the curve rises for 0 <= k <= 1.5: Newton's
  // iteration from u = c, kept inside a shrinking bracket and bisecting where a step would leave it.
  double c = (t - 0.5) * 2;
  auto curve = [k](double u) { return k * u + (1 - k) * (u * u * u); };
  double low = -1, high = 1;
  // A target outside the curve's span returns the nearer end.
  if (c <= curve(low)) return 0.5 * low + 0.5;
  if (c >= curve(high)) return 0.5 * high + 0.5;
  double u = c;
  for (int step = 0; step < 200; ++step) {
    double error = curve(u) - c;
    if (error == 0) break;
    if (error < 0)
      low = u;
    else
      high = u;
    double slope = k + 3 * (1 - k) * u * u;
    // A flat or falling slope steps to low, and the next test turns that into bisection.
    double next = slope > 0 ? u - error / slope : low;
    if (!(next > low && next < high)) next = low + (high - low) / 2;
    // Stops when a step no longer moves or lands on a bracket end; 200 steps bound the loop.
    if (next == u || next == low || next == high) break;
    u = next;
  }
  return 0.5 * u + 0.5;
}

// Gives the same positions an unwarp plan's axis uses; `positions` must hold `count` doubles.
void UnwarpPositions(int count, int source_size, double k, double* positions) {
  warp::Axis axis{count, source_size, k, true};
  for (int i = 0; i < count; ++i) positions[i] = axis.Position(i);
}

// For t in [-2, 2] this is the cubic B-spline: 2/3 at t = 0, and 1/6 at t = 1 and t = -1.
double BSplineWeight(double t) {
  auto cube_of_positive = [](double s) { return s > 0 ? s * s * s : 0.0; };
  return (cube_of_positive(t + 2) - 4 * cube_of_positive(t + 1) + 6 * cube_of_positive(t) -
          4 * cube_of_positive(t - 1)) /
         6;
}
