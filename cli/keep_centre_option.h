// --keep-centre on the command line: chooses the warp factors for a resize and says what it chose.
#pragma once
#include <string>

// Sets factor_x and factor_y (WarpImage units) so a source_width x source_height picture resized to
// target_width x target_height keeps its proportions at the centre. Prints the factors on stderr when
// `verbose`, and always says so when a factor was held at the curve's limit and the centre is kept
// only in part. `name` begins those lines. Returns false for a size below 1.
bool ApplyKeepCentre(int source_width, int source_height, int target_width, int target_height,
                     const std::string& name, bool verbose, double& factor_x, double& factor_y);

// A factor in the window's units with at most two decimals and no trailing zeros: 1.3333 gives
// "133.33", 1 gives "100".
std::string FactorText(double factor);
