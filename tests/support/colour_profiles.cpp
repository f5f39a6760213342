/*
 * Builds ICC profiles with Little CMS and serialises them into byte vectors. Each profile, curve
 * and name made here is freed before returning, so callers hold only bytes.
 */
#include "tests/support/colour_profiles.h"

#include <lcms2.h>

namespace {

// Two calls: the first, with a null buffer, only sets size; the second fills a buffer of that
// size.
std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

}  // namespace

std::vector<uint8_t> RgbProfile(const double primaries[3][2], double gamma, const char* description) {
  cmsCIExyY white;
  // 6504 K gives the D65 white point the header names.
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE xyy = {{primaries[0][0], primaries[0][1], 1},
                               {primaries[1][0], primaries[1][1], 1},
                               {primaries[2][0], primaries[2][1], 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // One curve serves all three channels and is freed once.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &xyy, curves);
  cmsMLU* name = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(name, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
  std::vector<uint8_t> bytes = SavedProfile(profile);
  // cmsWriteTag and cmsCreateRGBProfile keep their own copies, so the name and the curve can be
  // freed once the bytes are saved.
  cmsMLUfree(name);
  cmsFreeToneCurve(curve);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> LinearProfile() {
  const double srgb_primaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  return RgbProfile(srgb_primaries, 1.0, "Linear test profile");
}

std::vector<uint8_t> WideGamutProfile() {
  const double wide_primaries[3][2] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
  return RgbProfile(wide_primaries, 2.2, "Wide gamut test profile");
}

std::vector<uint8_t> SrgbProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  std::vector<uint8_t> bytes = SavedProfile(srgb);
  cmsCloseProfile(srgb);
  return bytes;
}
