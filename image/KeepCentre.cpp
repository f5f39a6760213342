#include "image/KeepCentre.h"

#include <cstdint>

int ChooseKeepCentreFactors(int source_width, int source_height, int target_width, int target_height,
                            KeepCentreFactors& factors) {
  if (source_width < 1 || source_height < 1 || target_width < 1 || target_height < 1) return 0;
  // How much an axis changes, as the larger of its size before and after over the smaller:
  // comparing these fractions by cross products in integers decides exactly, so 3 -> 4 against
  // 4 -> 3 is a true tie.
  auto larger = [](int64_t a, int64_t b) { return a > b ? a : b; };
  auto smaller = [](int64_t a, int64_t b) { return a < b ? a : b; };
  const int64_t x_up = larger(source_width, target_width), x_down = smaller(source_width, target_width);
  const int64_t y_up = larger(source_height, target_height), y_down = smaller(source_height, target_height);
  const bool keep_horizontal = x_up * y_down < y_up * x_down;

  // s_other / s_kept = (other' / other) / (kept' / kept), as one quotient of two exact products.
  const int64_t w = source_width, h = source_height, tw = target_width, th = target_height;
  double bent = keep_horizontal ? double(th * w) / double(h * tw) : double(tw * h) / double(w * th);
  int clamped = 0;
  if (bent > kKeepCentreLimit) {
    bent = kKeepCentreLimit;
    clamped = 1;
  }
  factors.factor_x = keep_horizontal ? 1.0 : bent;
  factors.factor_y = keep_horizontal ? bent : 1.0;
  factors.clamped = clamped;
  return 1;
}
