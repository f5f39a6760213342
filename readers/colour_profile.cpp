/*
 * Converts 8-bit pixel rows from an embedded ICC profile to sRGB with Little CMS. It also builds
 * ICC profiles from primaries, a white point and transfer codes, and maps one sRGB colour into a
 * profile's space. open_rgb_profile is the common gate: a blob that is too small, cannot be
 * opened, is not RGB or whose description names sRGB gives no transform, and the callers then
 * return null or 0, leaving pixels and colours unchanged. A conversion from open_srgb_conversion
 * can serve any number of convert_to_srgb calls and is released with close_srgb_conversion.
 */
#include "readers/colour_profile.h"

#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/WarpThreads.h"

struct srgb_conversion {
  cmsHTRANSFORM transform;
};

namespace {

cmsUInt32Number lcms_format(pixel_order order) {
  switch (order) {
    case PIXELS_RGB: return TYPE_RGB_8;
    case PIXELS_BGR: return TYPE_BGR_8;
    case PIXELS_RGBA: return TYPE_RGBA_8;
    case PIXELS_BGRA: return TYPE_BGRA_8;
  }
  // This is reached only for a value outside the four pixel orders.
  return TYPE_RGB_8;
}

bool describes_srgb(cmsHPROFILE profile) {
  char description[256] = {};
  // The buffer's last byte is never written, so the description stays terminated even when it is
  // cut short.
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description - 1);
  return std::strstr(description, "sRGB") != nullptr;
}

// The blob as an RGB profile other than sRGB, or null.
cmsHPROFILE open_rgb_profile(const uint8_t* profile, size_t size) {
  // 128 bytes is the size of an ICC header, and a larger size could not be passed as Little CMS's
  // 32-bit size.
  if (!profile || size < 128 || size > 0xFFFFFFFFu) return nullptr;
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile, cmsUInt32Number(size));
  if (!opened) return nullptr;
  // A profile described as sRGB gets no transform; its pixels are taken as already sRGB.
  if (cmsGetColorSpace(opened) != cmsSigRgbData || describes_srgb(opened)) {
    cmsCloseProfile(opened);
    return nullptr;
  }
  return opened;
}

}  // namespace

srgb_conversion* open_srgb_conversion(const uint8_t* profile, size_t size, pixel_order order) {
  cmsHPROFILE source = open_rgb_profile(profile, size);
  if (!source) return nullptr;
  cmsHPROFILE target = cmsCreate_sRGBProfile();
  const cmsUInt32Number format = lcms_format(order);
  // Alpha, where the rows carry it, is copied through unchanged. Without the one-pixel cache the
  // transform can serve several threads at once; the cache never changes a result.
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE |
                                (order == PIXELS_RGBA || order == PIXELS_BGRA ? cmsFLAGS_COPY_ALPHA : 0);
  // Input and output use one format, so the transform can run in place on the caller's rows.
  cmsHTRANSFORM transform =
      target ? cmsCreateTransform(source, format, target, format, INTENT_PERCEPTUAL, flags) : nullptr;
  // A built transform no longer needs its profiles, so both are closed on every path.
  cmsCloseProfile(source);
  if (target) cmsCloseProfile(target);
  if (!transform) return nullptr;
  auto* conversion = new (std::nothrow) srgb_conversion{transform};
  if (!conversion) cmsDeleteTransform(transform);
  return conversion;
}

void convert_to_srgb(srgb_conversion* conversion, uint8_t* pixels, uint32_t width, uint32_t rows,
                     size_t stride) {
  // Rows above INT32_MAX are refused because row counts are passed on as int.
  if (!conversion || !pixels || width == 0 || rows == 0 || rows > uint32_t(INT32_MAX)) return;
  // A whole picture is shared between the cores in chunks of rows, as the warp shares its rows.
  const int row_count = int(rows);
  cmsHTRANSFORM transform = conversion->transform;
  warp::RunRowChunks(row_count, warp::ThreadsFor(row_count, int64_t(width) * 16),
                     [=](int first, int end, int) {
                       // Each chunk transforms rows first up to end in place; stride is the byte
                       // distance between row starts, so any bytes past width pixels in a row are
                       // left alone.
                       uint8_t* start = pixels + size_t(first) * stride;
                       cmsDoTransformLineStride(transform, start, start, width, cmsUInt32Number(end - first),
                                                cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
                     });
}

void close_srgb_conversion(srgb_conversion* conversion) {
  if (!conversion) return;
  cmsDeleteTransform(conversion->transform);
  delete conversion;
}

int srgb_colour_in_profile(const uint8_t* profile, size_t size, uint8_t rgb[3]) {
  cmsHPROFILE target = open_rgb_profile(profile, size);
  if (!target) return 0;
  cmsHPROFILE source = cmsCreate_sRGBProfile();
  // This runs in the opposite direction from open_srgb_conversion: from sRGB into the profile's
  // space.
  cmsHTRANSFORM transform =
      source ? cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
  if (source) cmsCloseProfile(source);
  cmsCloseProfile(target);
  if (!transform) return 0;
  // A separate output buffer is used because rgb is both the input and the result.
  uint8_t converted[3];
  cmsDoTransform(transform, rgb, converted, 1);
  cmsDeleteTransform(transform);
  std::memcpy(rgb, converted, sizeof converted);
  return 1;
}

uint8_t* profile_from_code_points(const double primaries[3][2], const double white[2],
                                  int primaries_code, int transfer_code, size_t* size) {
  *size = 0;
  // Transfers that displays show as the sRGB curve: BT.709, BT.601, sRGB, BT.2020, unspecified.
  const bool srgb_curve = transfer_code == 1 || transfer_code == 2 || transfer_code == 6 ||
                          transfer_code == 13 || transfer_code == 14 || transfer_code == 15;
  // Codes 4, 5 and 8 are pure power curves of 2.2, 2.8 and 1.0; any code outside these and the
  // sRGB-curve set gives null.
  double gamma = 0;
  if (transfer_code == 4) gamma = 2.2;
  else if (transfer_code == 5) gamma = 2.8;
  else if (transfer_code == 8) gamma = 1.0;
  if (!srgb_curve && gamma == 0) return nullptr;
  // With the sRGB curve, primaries codes 1 and 2 also give null, with *size 0.
  if (srgb_curve && (primaries_code == 1 || primaries_code == 2)) return nullptr;

  const cmsCIExyY white_point = {white[0], white[1], 1};
  const cmsCIExyYTRIPLE xyy = {{primaries[0][0], primaries[0][1], 1},
                               {primaries[1][0], primaries[1][1], 1},
                               {primaries[2][0], primaries[2][1], 1}};
  // The sRGB curve: a power of 2.4 above a short straight start.
  const double srgb_parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  // Parametric type 4 takes gamma, a, b, c, d: Y = (aX + b)^gamma for X >= d, otherwise cX. For
  // example, X 0.5 gives about 0.214, and X 0.02 gives 0.02/12.92, about 0.0015.
  cmsToneCurve* curve = srgb_curve ? cmsBuildParametricToneCurve(nullptr, 4, srgb_parameters)
                                   : cmsBuildGamma(nullptr, gamma);
  if (!curve) return nullptr;
  // One curve serves all three channels and is freed as soon as the profile exists, so the profile
  // holds its own copy.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white_point, &xyy, curves);
  cmsFreeToneCurve(curve);
  if (!profile) return nullptr;
  uint8_t* bytes = nullptr;
  cmsUInt32Number length = 0;
  // The first call, with a null buffer, only measures the length; the second writes the bytes into
  // a malloc'd block that is returned to the caller.
  if (cmsSaveProfileToMem(profile, nullptr, &length) && length > 0) {
    bytes = static_cast<uint8_t*>(std::malloc(length));
    if (bytes && !cmsSaveProfileToMem(profile, bytes, &length)) {
      std::free(bytes);
      bytes = nullptr;
    }
  }
  cmsCloseProfile(profile);
  if (bytes) *size = length;
  return bytes;
}

int convert_rows_to_srgb(const uint8_t* profile, size_t size, pixel_order order, uint8_t* pixels,
                         uint32_t width, uint32_t rows, size_t stride) {
  // This is the one-shot form: it returns 0 and leaves pixels untouched when no conversion can be
  // made.
  srgb_conversion* conversion = open_srgb_conversion(profile, size, order);
  if (!conversion) return 0;
  convert_to_srgb(conversion, pixels, width, rows, stride);
  close_srgb_conversion(conversion);
  return 1;
}
