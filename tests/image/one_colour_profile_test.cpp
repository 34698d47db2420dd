// A colour profile that turns every colour into one (colorants of zero, a
// tone curve of gamma 0) is broken, not a look: it is ignored with a
// warning, as an unreadable one is, and the picture keeps its colours.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <functional>
#include <string>
#include <vector>

#include "image/colour_profile.h"

namespace tavrel {
namespace {

std::vector<std::uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile of sRGB's primaries and D65 white, with `gamma` curves,
// made worse by `spoil`.
std::vector<std::uint8_t> RgbProfile(double gamma, const std::function<void(cmsHPROFILE)>& spoil = {}) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (spoil) spoil(profile);
  return Saved(profile);
}

std::vector<std::uint8_t> GreyProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Saved(profile);
}

TEST(OneColourProfile, IsIgnoredWithAWarningAndAWorkingOneIsNot) {
  const auto zeroColorants = [](cmsHPROFILE profile) {
    const cmsCIEXYZ zero = {0, 0, 0};
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
      cmsWriteTag(profile, tag, &zero);
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> profile;
    ColourSamples samples;
    bool converts;
    std::string warning;
  } cases[] = {
      {"colorants of zero", RgbProfile(2.2, zeroColorants), ColourSamples::kRgb, false,
       "ICC profile that turns every colour black"},
      {"RGB curves of gamma 0", RgbProfile(0.0), ColourSamples::kRgb, false, "ICC profile that turns every colour white"},
      {"a grey curve of gamma 0", GreyProfile(0.0), ColourSamples::kGrey, false,
       "ICC profile that turns every colour white"},
      {"RGB curves of gamma 1.8", RgbProfile(1.8), ColourSamples::kRgb, true, ""},
      {"a grey curve of gamma 1.0", GreyProfile(1.0), ColourSamples::kGrey, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureColour colour;
    colour.iccProfile = c.profile;
    colour.samples = c.samples;
    const CColourConversion conversion = CColourConversion::Plan(colour);
    EXPECT_EQ(conversion.Converts(), c.converts);
    EXPECT_EQ(conversion.Warning(), c.warning);
  }
}

}  // namespace
}  // namespace tavrel
