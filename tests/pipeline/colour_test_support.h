#pragma once
// Helpers of the colour tests: profiles made by Little CMS as bytes, and the
// preview as the converter makes it before it reduces its colours.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "image/crop_choice.h"
#include "image/picture_file.h"
#include "image/resample.h"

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

// The preview as the converter makes it before reducing its colours to the
// palette (which may choose other entries for colours a level apart), in
// sRGB: blue, green, red, bottom row first.
inline std::vector<std::uint8_t> PreviewBeforePalette(std::vector<std::uint8_t> bytes) {
  CPictureFile file;
  CPixelImage full, preview;
  Status loaded = file.LoadBytes(std::move(bytes));
  if (loaded) loaded = file.RenderToImage(full);
  if (!loaded || !preview.Create(kPreviewWidth, kPreviewHeight)) {
    ADD_FAILURE() << "the picture did not load: " << loaded.reason();
    return {};
  }
  MakePreview(full, preview);
  file.ConvertToSrgb(preview);
  std::vector<std::uint8_t> pixels;
  for (std::int32_t y = 0; y < preview.height; ++y)
    pixels.insert(pixels.end(), preview.Row(y), preview.Row(y) + 3 * preview.width);
  return pixels;
}

}  // namespace tavrel::test
