// Microbenchmarks of the conversion steps after the decode, on a synthetic
// 24-megapixel photo: crop and box filter, octree quantizer, nearest-colour
// search and the building of the six records.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/synthetic_photo.h"
#include "color/dither.h"
#include "color/octree.h"
#include "color/system_palette.h"
#include "image/attention.h"
#include "image/memory.h"
#include "image/resample.h"
#include "palm/clock.h"
#include "palm/drawing_document.h"
#include "palm/palm_database.h"
#include "tests/support/reference_resample.h"

namespace tavrel::bench {
namespace {

constexpr std::int32_t kPhotoWidth = 6000;
constexpr std::int32_t kPhotoHeight = 4000;

void CreateCanvas(CPixelImage& image, std::int32_t width, std::int32_t height) {
  if (!image.Create(width, height)) std::abort();
}

// Both images of the same size.
void CopyPixels(const CPixelImage& from, CPixelImage& to) {
  MoveBytes(to.Pixels(), from.Pixels(), static_cast<std::size_t>(from.Stride()) * from.height);
}

// Calls visit(red, green, blue) for every pixel in storage order.
template <typename Visit>
void ForEachPixel(const CPixelImage& image, Visit visit) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* pixel = image.Row(y);
    for (std::int32_t x = 0; x < image.width; ++x, pixel += 3) visit(pixel[2], pixel[1], pixel[0]);
  }
}

// Everything a conversion holds after each step, made once and shared by
// every benchmark (the photo alone is 72 MB).
struct Stages {
  CPixelImage photo;
  CPixelImage preview;    // resampled, full colours
  CPixelImage thumbnail;  // resampled from the preview, full colours
  CPixelImage snappedThumbnail;
  CPixelImage snappedPreview;
  std::unique_ptr<CColorPalette> palette;

  Stages() {
    if (!MakeSyntheticPhoto(1, kPhotoWidth, kPhotoHeight, photo)) std::abort();
    CreateCanvas(preview, kPreviewWidth, kPreviewHeight);
    CreateCanvas(thumbnail, kThumbnailSide, kThumbnailSide);
    CreateCanvas(snappedThumbnail, kThumbnailSide, kThumbnailSide);
    CreateCanvas(snappedPreview, kPreviewWidth, kPreviewHeight);
    test::MakePreview(photo, preview);
    if (!MakeThumbnail(preview, thumbnail)) std::abort();
    CopyPixels(preview, snappedPreview);
    palette = QuantizePreview(snappedPreview);
    if (!palette) std::abort();
    CopyPixels(thumbnail, snappedThumbnail);
    SnapThumbnail(snappedThumbnail);
  }
};

const Stages& SharedStages() {
  static const Stages stages;
  return stages;
}

// `resample(source, dest)` into a fresh width x height image, round after round.
template <typename Resampler>
void RunResample(benchmark::State& state, const CPixelImage& source, std::int32_t width, std::int32_t height,
                 Resampler resample) {
  CPixelImage dest;
  CreateCanvas(dest, width, height);
  for (auto _ : state) {
    resample(source, dest);
    benchmark::DoNotOptimize(dest.Pixels());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{source.width} * source.height * 3);
}

// The reference box filter over the picture in memory (tests/support).
void BM_MakePreview(benchmark::State& state) {
  RunResample(state, SharedStages().photo, kPreviewWidth, kPreviewHeight, test::MakePreview);
}
BENCHMARK(BM_MakePreview)->Unit(benchmark::kMillisecond);

// The preview as the core makes it from a kept picture: its rows put
// through the summing sink.
void BM_SumPreview(benchmark::State& state) {
  RunResample(state, SharedStages().photo, kPreviewWidth, kPreviewHeight, [](const CPixelImage& photo, CPixelImage& preview) {
    CBoxSumSink sink(photo.width, photo.height, CentreCut(photo.width, photo.height), preview);
    PutImage(photo, sink);
    if (!sink.Finish()) std::abort();
  });
}
BENCHMARK(BM_SumPreview)->Unit(benchmark::kMillisecond);

void BM_MakeThumbnail(benchmark::State& state) {
  RunResample(state, SharedStages().preview, kThumbnailSide, kThumbnailSide,
              [](const CPixelImage& preview, CPixelImage& thumbnail) {
                if (!MakeThumbnail(preview, thumbnail)) std::abort();
              });
}
BENCHMARK(BM_MakeThumbnail)->Unit(benchmark::kMicrosecond);

// Steps that change their image in place start every round from a fresh
// copy of `source` (at most 67 kB, negligible next to the step).
template <typename Step>
void RunOnFreshCopies(benchmark::State& state, const CPixelImage& source, Step step) {
  CPixelImage image;
  CreateCanvas(image, source.width, source.height);
  for (auto _ : state) {
    CopyPixels(source, image);
    step(image);
    benchmark::DoNotOptimize(image.Pixels());
  }
}

void BM_QuantizePreview(benchmark::State& state) {
  RunOnFreshCopies(state, SharedStages().preview, [](CPixelImage& preview) {
    auto palette = QuantizePreview(preview);
    benchmark::DoNotOptimize(palette.get());
  });
}
BENCHMARK(BM_QuantizePreview)->Unit(benchmark::kMicrosecond);

// The octree alone: every preview pixel added, then the palette collected.
void BM_OctreeBuild(benchmark::State& state) {
  const Stages& stages = SharedStages();
  for (auto _ : state) {
    COctreeQuantizer quantizer;
    quantizer.maximumColors = kAdaptivePaletteSize;
    ForEachPixel(stages.preview, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { quantizer.AddColor(r, g, b); });
    CColorPalette palette;
    quantizer.GetPalette(palette);
    benchmark::DoNotOptimize(palette.Entries());
  }
}
BENCHMARK(BM_OctreeBuild)->Unit(benchmark::kMicrosecond);

// The nearest-colour search as the picture record uses it: every preview
// pixel (full colours) against the 240 adaptive entries.
void BM_FindNearestPreview(benchmark::State& state) {
  const Stages& stages = SharedStages();
  for (auto _ : state) {
    std::uint32_t total = 0;
    ForEachPixel(stages.preview,
                 [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { total += stages.palette->FindNearest(r, g, b); });
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kPreviewWidth * kPreviewHeight);
}
BENCHMARK(BM_FindNearestPreview)->Unit(benchmark::kMicrosecond);

// The attention crop after the reduced copy is made (as the decode makes
// it): the interest map, its summed-area table and the search.
void BM_AttentionSearch(benchmark::State& state) {
  const Stages& stages = SharedStages();
  const PixelSize size = AttentionCopySize(kPhotoWidth, kPhotoHeight);
  CPixelImage reduced;
  CreateCanvas(reduced, size.width, size.height);
  test::Resample(stages.photo, {0, 0, kPhotoWidth, kPhotoHeight}, reduced);
  const PreviewCut centre = CentreCut(kPhotoWidth, kPhotoHeight);
  for (auto _ : state) benchmark::DoNotOptimize(AttentionCrop(reduced, centre, kPhotoWidth, kPhotoHeight));
}
BENCHMARK(BM_AttentionSearch)->Unit(benchmark::kMicrosecond);

// Dithering the preview onto its adaptive palette, in place of snapping.
void BM_DitherPreview(benchmark::State& state) {
  const Stages& stages = SharedStages();
  RunOnFreshCopies(state, stages.preview, [&](CPixelImage& preview) { DitherToPalette(preview, *stages.palette); });
}
BENCHMARK(BM_DitherPreview)->Unit(benchmark::kMicrosecond);

// The thumbnail's search: 40 x 40 pixels against the 256 system entries.
void BM_SnapThumbnail(benchmark::State& state) {
  RunOnFreshCopies(state, SharedStages().thumbnail, [](CPixelImage& thumbnail) { SnapThumbnail(thumbnail); });
}
BENCHMARK(BM_SnapThumbnail)->Unit(benchmark::kMicrosecond);

// The six records and the whole file, as the save does it.
void BM_BuildRecords(benchmark::State& state) {
  const Stages& stages = SharedStages();
  const CFixedClock clock(1700000000);
  std::vector<std::uint8_t> file;
  for (auto _ : state) {
    CPalmDatabase database(clock);
    database.SetName("Bench");
    database.SetType(kDocumentType);
    database.SetCreator(kDocumentCreator);
    CDrawingDocument document;
    document.name = "Bench";
    document.thumbnail = &stages.snappedThumbnail;
    document.preview = &stages.snappedPreview;
    document.palette = stages.palette.get();
    if (!document.AddRecords(database)) state.SkipWithError("AddRecords failed");
    file.resize(database.GetFileSize());
    database.WriteTo(file.data());
    benchmark::DoNotOptimize(file.data());
  }
}
BENCHMARK(BM_BuildRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrel::bench
