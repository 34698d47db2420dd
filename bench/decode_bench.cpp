// The decode of a synthetic 24-megapixel photo stored as a quality-90 JPEG,
// from bytes in memory into a fresh full-size image; the same followed by
// the crop and box filter; and the whole load of the converter.

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/synthetic_photo.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "pipeline/conversion_state.h"

namespace tavrel::bench {
namespace {

// The photo as cjpeg -quality 90 would write it (4:2:0, baseline).
std::vector<std::uint8_t> EncodePhoto(std::int32_t width, std::int32_t height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::int32_t top = 0; top < height; ++top) {
    SyntheticPhotoRow(1, width, height, top, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

const std::vector<std::uint8_t>& SharedPhotoFile() {
  static const std::vector<std::uint8_t> bytes = EncodePhoto(6000, 4000);
  return bytes;
}

// Recognise, then draw into a new image; the image's first touch (page
// faults) is part of every load, so it is part of the measurement.
void DecodeOnce(const std::vector<std::uint8_t>& bytes, CPixelImage& image, benchmark::State& state) {
  CPictureFile file;
  if (!file.LoadBytes(bytes) || !file.RenderToImage(image)) state.SkipWithError("decode failed");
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
  preview.width = kPreviewWidth;
  preview.height = kPreviewHeight;
  preview.bitsPerPixel = 24;
  if (!preview.Create()) std::abort();
  for (auto _ : state) {
    CPixelImage image;
    DecodeOnce(bytes, image, state);
    MakePreview(image, preview);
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

}  // namespace
}  // namespace tavrel::bench
