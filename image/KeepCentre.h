// KeepCentre: warp factors that give the middle of a resized picture its own proportions.
// A linear resize scales the axes by sx = W'/W and sy = H'/H; the warp's scale at the centre of an
// axis with factor k is s/k. The axis whose scale changes less stays linear (factor 1.0) and the
// other gets s_other / s_kept, so both axes have the same scale at the centre. On a tie the vertical
// axis stays linear.
#pragma once

// The warp's largest factor (150 in the window's units); beyond it the curve folds back.
constexpr double kKeepCentreLimit = 1.5;

struct KeepCentreFactors {
  double factor_x;  // WarpImage units: 1.0 is linear
  double factor_y;
  int clamped;      // 1 when the bent axis needed more than kKeepCentreLimit and was given the limit
};

// Fills `factors` for resizing a source_width x source_height picture to target_width x
// target_height. Returns 1, or 0 and leaves `factors` untouched when a size is below 1.
// Examples: 1440x1080 -> 1920x1080 gives 1.3333, 1; 1600x900 -> 1200x900 gives 0.75, 1;
// 6000x4000 -> 1920x1080 gives 1, 0.84375; 1000x1000 -> 2000x1000 needs 2 and is clamped to 1.5, 1.
int ChooseKeepCentreFactors(int source_width, int source_height, int target_width, int target_height,
                            KeepCentreFactors& factors);
