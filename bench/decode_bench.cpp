// The decode of a synthetic 24-megapixel photo stored as a quality-90 JPEG,
// from bytes in memory into a fresh full-size image; the same followed by
// the crop and box filter; and the whole load of the converter.

#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <vector>

#include "bench/jpeg_encoder.h"
#include "bench/synthetic_photo.h"
#include "image/color_profile.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "pipeline/conversion_state.h"
#include "tests/support/color_profiles.h"
#include "tests/support/reference_resample.h"

namespace tavrel::bench {
namespace {

// The photo as cjpeg -quality 90 would write it (4:2:0, baseline), with
// `profile` as its ICC profile when not empty.
std::vector<std::uint8_t> EncodePhoto(std::int32_t width, std::int32_t height,
                                      const std::vector<std::uint8_t>& profile = {}) {
  return EncodeJpeg(
      width, height, 3, JCS_RGB, [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 90, TRUE); },
      [&](std::int32_t top, std::uint8_t* row) { SyntheticPhotoRow(1, width, height, top, row); }, profile);
}

const std::vector<std::uint8_t>& SharedPhotoFile() {
  static const std::vector<std::uint8_t> bytes = EncodePhoto(6000, 4000);
  return bytes;
}

// Recognise, then draw into a new image; the image's first touch (page
// faults) is part of every load, so it is part of the measurement.
void DecodeOnce(const std::vector<std::uint8_t>& bytes, CPixelImage& image, benchmark::State& state) {
  Result<CPictureFile> file = DecodePictureBytes(bytes);
  if (!file || !file->RenderToImage(image)) state.SkipWithError("decode failed");
}

void BM_DecodeJpeg(benchmark::State& state) {
  const auto& bytes = SharedPhotoFile();
  for (auto _ : state) {
    CPixelImage image;
    DecodeOnce(bytes, image, state);
    benchmark::DoNotOptimize(image.Pixels());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegAndMakePreview(benchmark::State& state) {
  const auto& bytes = SharedPhotoFile();
  CPixelImage preview;
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) std::abort();
  for (auto _ : state) {
    CPixelImage image;
    DecodeOnce(bytes, image, state);
    test::MakePreview(image, preview);
    benchmark::DoNotOptimize(preview.Pixels());
  }
}
BENCHMARK(BM_DecodeJpegAndMakePreview)->Unit(benchmark::kMillisecond);

// A whole load as the converter does it: decode with the preview made
// while the rows come, thumbnail, palette, snapping.
void BM_LoadJpeg(benchmark::State& state) {
  const auto& bytes = SharedPhotoFile();
  CConversionState conversion;
  if (!conversion.Create()) std::abort();
  for (auto _ : state) {
    if (!conversion.LoadPictureBytes(bytes)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

// The window's load: the same, the picture kept at full size for cutting
// it anew; the difference to BM_LoadJpeg is what keeping it costs.
void BM_LoadJpegKeepingPicture(benchmark::State& state) {
  const auto& bytes = SharedPhotoFile();
  CConversionState conversion;
  if (!conversion.Create()) std::abort();
  conversion.KeepPicture(true);
  for (auto _ : state) {
    if (!conversion.LoadPictureBytes(bytes)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadJpegKeepingPicture)->Unit(benchmark::kMillisecond);

// The same load with each choice of the user; the difference to
// BM_LoadJpeg is what the choice costs (attention: under a tenth of
// BM_DecodeJpeg).
void BM_LoadJpegChoosing(benchmark::State& state) {
  const auto& bytes = SharedPhotoFile();
  CConversionState conversion;
  if (!conversion.Create()) std::abort();
  ConversionChoice choice;
  switch (state.range(0)) {
    case 0: state.SetLabel("centre"); break;
    case 1: state.SetLabel("top"), choice.crop.placement = CropPlacement::kTop; break;
    case 2: state.SetLabel("box"), choice.crop = {CropPlacement::kBox, {1000, 500, 3000, 2625}}; break;
    case 3: state.SetLabel("fit"), choice.crop.placement = CropPlacement::kFit; break;
    case 4: state.SetLabel("attention"), choice.crop.placement = CropPlacement::kAttention; break;
    case 5: state.SetLabel("dither"), choice.dither = true; break;
  }
  for (auto _ : state) {
    if (!conversion.LoadPictureBytes(bytes, choice)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadJpegChoosing)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One step of a drag in the window: the kept photo cut anew at a box a few
// pixels on, preview, thumbnail and palette made exactly as they are
// stored. 30 frames a second leave 33 ms for it.
void BM_RechooseWhileDragging(benchmark::State& state) {
  CConversionState conversion;
  if (!conversion.Create()) std::abort();
  conversion.KeepPicture(true);
  if (!conversion.LoadPictureBytes(SharedPhotoFile())) std::abort();
  ConversionChoice choice;
  choice.crop = {CropPlacement::kBox, {0, 0, 4571, 4000}};
  for (auto _ : state) {
    choice.crop.box.x = (choice.crop.box.x + 7) % (6000 - 4571);
    if (!conversion.Rechoose(choice)) state.SkipWithError("rechoose failed");
  }
}
BENCHMARK(BM_RechooseWhileDragging)->Unit(benchmark::kMillisecond);

// ---- colour management -----------------------------------------------------

// A Display P3 profile as phones embed it: P3 primaries, D65, the sRGB curve.
std::vector<std::uint8_t> DisplayP3Profile() { return test::DisplayP3Profile(); }

const std::vector<std::uint8_t>& SharedDisplayP3PhotoFile() {
  static const std::vector<std::uint8_t> bytes = EncodePhoto(6000, 4000, DisplayP3Profile());
  return bytes;
}

// The same load as BM_LoadJpeg of the same photo tagged Display P3: the
// difference is what colour management costs (reading the profile,
// planning the conversion, converting the preview).
void BM_LoadDisplayP3Jpeg(benchmark::State& state) {
  const auto& bytes = SharedDisplayP3PhotoFile();
  CConversionState conversion;
  if (!conversion.Create()) std::abort();
  for (auto _ : state) {
    if (!conversion.LoadPictureBytes(bytes)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadDisplayP3Jpeg)->Unit(benchmark::kMillisecond);

// Planning alone: opening the profile, building the transform, the sRGB probe.
void BM_PlanDisplayP3(benchmark::State& state) {
  PictureColor color;
  color.iccProfile = DisplayP3Profile();
  for (auto _ : state) benchmark::DoNotOptimize(CColorConversion::Plan(color).Converts());
}
BENCHMARK(BM_PlanDisplayP3)->Unit(benchmark::kMillisecond);

// What converting every pixel of the 24-megapixel photo would cost: the
// reason the preview is converted instead (image/color_profile.h).
void BM_ConvertFullSizeDisplayP3(benchmark::State& state) {
  PictureColor color;
  color.iccProfile = DisplayP3Profile();
  const CColorConversion conversion = CColorConversion::Plan(color);
  CPixelImage image;
  DecodeOnce(SharedPhotoFile(), image, state);
  for (auto _ : state) conversion.ConvertImage(image);
}
BENCHMARK(BM_ConvertFullSizeDisplayP3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
