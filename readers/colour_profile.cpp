#include "readers/colour_profile.h"

#include <lcms2.h>

#include <cstring>
#include <new>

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
  return TYPE_RGB_8;
}

bool describes_srgb(cmsHPROFILE profile) {
  char description[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description - 1);
  return std::strstr(description, "sRGB") != nullptr;
}

// The blob as an RGB profile other than sRGB, or null.
cmsHPROFILE open_rgb_profile(const uint8_t* profile, size_t size) {
  if (!profile || size < 128 || size > 0xFFFFFFFFu) return nullptr;
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile, cmsUInt32Number(size));
  if (!opened) return nullptr;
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
  // Alpha, where the rows carry it, is copied through unchanged.
  const cmsUInt32Number flags = order == PIXELS_RGBA || order == PIXELS_BGRA ? cmsFLAGS_COPY_ALPHA : 0;
  cmsHTRANSFORM transform =
      target ? cmsCreateTransform(source, format, target, format, INTENT_PERCEPTUAL, flags) : nullptr;
  cmsCloseProfile(source);
  if (target) cmsCloseProfile(target);
  if (!transform) return nullptr;
  auto* conversion = new (std::nothrow) srgb_conversion{transform};
  if (!conversion) cmsDeleteTransform(transform);
  return conversion;
}

void convert_to_srgb(srgb_conversion* conversion, uint8_t* pixels, uint32_t width, uint32_t rows,
                     size_t stride) {
  if (!conversion || !pixels || width == 0 || rows == 0) return;
  cmsDoTransformLineStride(conversion->transform, pixels, pixels, width, rows,
                           cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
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
  cmsHTRANSFORM transform =
      source ? cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
  if (source) cmsCloseProfile(source);
  cmsCloseProfile(target);
  if (!transform) return 0;
  uint8_t converted[3];
  cmsDoTransform(transform, rgb, converted, 1);
  cmsDeleteTransform(transform);
  std::memcpy(rgb, converted, sizeof converted);
  return 1;
}

int convert_rows_to_srgb(const uint8_t* profile, size_t size, pixel_order order, uint8_t* pixels,
                         uint32_t width, uint32_t rows, size_t stride) {
  srgb_conversion* conversion = open_srgb_conversion(profile, size, order);
  if (!conversion) return 0;
  convert_to_srgb(conversion, pixels, width, rows, stride);
  close_srgb_conversion(conversion);
  return 1;
}
