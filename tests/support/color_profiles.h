#pragma once
// ICC profiles made by Little CMS for the tests and the colour
// measurements: matrix-and-curve RGB profiles of the common wide gamuts.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace tavrel::test {

// The bytes of `profile`, which is closed.
inline std::vector<std::uint8_t> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile of these primaries and white point, one gamma curve for
// the three channels.
inline std::vector<std::uint8_t> GammaRgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                                                 double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<std::uint8_t> profile = SavedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

constexpr cmsCIExyY kD65White = {0.3127, 0.3290, 1};

// ProPhoto (ROMM) RGB: D50, gamma 1.8, primaries past the visible colours.
inline std::vector<std::uint8_t> ProPhotoProfile() {
  return GammaRgbProfile(*cmsD50_xyY(), {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8);
}

// Adobe RGB (1998): D65, gamma 563/256, a wider green than sRGB's.
inline std::vector<std::uint8_t> AdobeRgbProfile() {
  return GammaRgbProfile(kD65White, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256);
}

// Display P3 as phones write it: D65, the P3 primaries, the sRGB curve.
inline std::vector<std::uint8_t> DisplayP3Profile() {
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  std::vector<std::uint8_t> profile = SavedProfile(cmsCreateRGBProfile(&kD65White, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

}  // namespace tavrel::test
