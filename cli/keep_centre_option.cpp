/*
 * Turns the keep-centre choice into warp factors: ApplyKeepCentre gets them from
 * ChooseKeepCentreFactors, copies them out and reports them on stderr, and FactorText formats each
 * factor as a percentage.
 */
#include "cli/keep_centre_option.h"

#include <cstdio>

#include "image/KeepCentre.h"

std::string FactorText(double factor) {
  char text[32];
  // Two decimals first, then trailing zeros and a bare point are cut: 1.5 gives "150.00", then
  // "150.", then "150".
  std::snprintf(text, sizeof text, "%.2f", factor * 100);
  std::string result = text;
  while (result.back() == '0') result.pop_back();
  if (result.back() == '.') result.pop_back();
  return result;
}

bool ApplyKeepCentre(int source_width, int source_height, int target_width, int target_height,
                     const std::string& name, bool verbose, double& factor_x, double& factor_y) {
  KeepCentreFactors factors;
  if (!ChooseKeepCentreFactors(source_width, source_height, target_width, target_height, factors))
    return false;
  factor_x = factors.factor_x;
  factor_y = factors.factor_y;
  if (verbose)
    std::fprintf(stderr, "flexscale-cli: %s: keep-centre factors %s,%s\n", name.c_str(),
                 FactorText(factor_x).c_str(), FactorText(factor_y).c_str());
  // The factor that is not 1.0 is the one named as held; when the horizontal one is 1.0, the
  // vertical one is named.
  if (factors.clamped)
    std::fprintf(stderr,
                 "flexscale-cli: %s: the centre is kept only in part: the %s factor is held at %s, "
                 "the limit of the curve\n",
                 name.c_str(), factor_x != 1.0 ? "horizontal" : "vertical", FactorText(kKeepCentreLimit).c_str());
  return true;
}
