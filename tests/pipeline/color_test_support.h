#pragma once
// Helpers of the colour tests: profiles made by Little CMS as bytes (more in
// tests/support/color_profiles.h), and the preview as the converter makes
// it before it reduces its colours.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "image/crop_choice.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "tests/support/color_profiles.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

// A CMYK printing profile whose cyan leans to green: ink amounts to Lab
// through the plain inversion and a tint, sampled on a 9-point grid.
inline std::vector<std::uint8_t> CmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const double k = 1 - in[3] / 65535.0;
        const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0;
        const cmsUInt16Number rgb[3] = {static_cast<cmsUInt16Number>(65535 * (1 - c) * k),
                                        static_cast<cmsUInt16Number>(65535 * (1 - 0.8 * m) * (1 - 0.15 * c) * k),
                                        static_cast<cmsUInt16Number>(65535 * (1 - y) * (1 - 0.1 * m) * k)};
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, out, 1);
        return TRUE;
      },
      toLab, 0);
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return SavedProfile(profile);
}

// The preview as the converter makes it before reducing its colours to the
// palette (which may choose other entries for colours a level apart), in
// sRGB: blue, green, red, bottom row first.
inline std::vector<std::uint8_t> PreviewBeforePalette(std::vector<std::uint8_t> bytes) {
  Result<CPictureFile> file = DecodePictureBytes(std::move(bytes));
  CPixelImage full, preview;
  Status loaded = file.status();
  if (loaded) loaded = file->RenderToImage(full);
  if (!loaded || !preview.Create(kPreviewWidth, kPreviewHeight)) {
    ADD_FAILURE() << "the picture did not load: " << loaded.reason();
    return {};
  }
  if (Status made = SumPreview(full, preview); !made) {
    ADD_FAILURE() << made.reason();
    return {};
  }
  file->ConvertToSrgb(preview);
  std::vector<std::uint8_t> pixels;
  for (std::int32_t y = 0; y < preview.height; ++y)
    pixels.insert(pixels.end(), preview.Row(y), preview.Row(y) + 3 * preview.width);
  return pixels;
}

}  // namespace tavrel::test
