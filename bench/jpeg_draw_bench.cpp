// The JPEG decoder drawing a synthetic 24-megapixel photo (quality 90,
// 4:2:0) upright and turned by its EXIF orientation, into a kept image and
// into a sink that only adds the pixels up, as the preview's box sums do.
// The turned cases against the upright one are what the turn costs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/jpeg_encoder.h"
#include "bench/synthetic_photo.h"
#include "image/decoders/format_table.h"
#include "image/picture_sink.h"

namespace tavrel::bench {
namespace {

constexpr std::int32_t kWidth = 6000;
constexpr std::int32_t kHeight = 4000;

// An APP1 segment of EXIF saying `orientation`, little-endian.
std::vector<std::uint8_t> ExifSegment(int orientation) {
  const std::uint8_t o = static_cast<std::uint8_t>(orientation);
  const std::vector<std::uint8_t> payload = {
      'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header, directory at 8
      1, 0,                                                   // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0,               // orientation, SHORT, 1 value
      0, 0, 0, 0};                                            // no next directory
  const std::size_t length = payload.size() + 2;
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

const std::vector<std::uint8_t>& StoredPhoto() {
  static const std::vector<std::uint8_t> bytes = EncodeJpeg(
      kWidth, kHeight, 3, JCS_RGB, [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 90, TRUE); },
      [](std::int32_t top, std::uint8_t* row) { SyntheticPhotoRow(1, kWidth, kHeight, top, row); });
  return bytes;
}

std::vector<std::uint8_t> PhotoWithOrientation(int orientation) {
  std::vector<std::uint8_t> bytes = StoredPhoto();
  const std::vector<std::uint8_t> exif = ExifSegment(orientation);
  bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
  return bytes;
}

// Keeps nothing: adds every byte it is put, so no put can be skipped.
class CAddingSink final : public CPictureSink {
 public:
  using CPictureSink::CPictureSink;
  void PutPixels(std::int32_t, std::int32_t, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) override {
    for (std::int32_t k = 0; k < count; ++k, bgr += 3 * step) m_total += bgr[0] + bgr[1] + bgr[2];
  }
  std::uint64_t Total() const { return m_total; }

 private:
  std::uint64_t m_total = 0;
};

void BM_DrawJpegIntoImage(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = PhotoWithOrientation(static_cast<int>(state.range(0)));
  const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(bytes));
  const Result<PictureSize> header = decoder->ReadHeader();
  CPixelImage image;
  if (!header || !image.Create(header->width, header->height)) std::abort();
  for (auto _ : state) {
    if (!decoder->Decode(image)) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(image.Pixels());
  }
}
BENCHMARK(BM_DrawJpegIntoImage)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

void BM_DrawJpegIntoAddingSink(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = PhotoWithOrientation(static_cast<int>(state.range(0)));
  const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(bytes));
  const Result<PictureSize> header = decoder->ReadHeader();
  if (!header) std::abort();
  const PictureSize size = *header;
  for (auto _ : state) {
    CAddingSink sink(size.width, size.height);
    if (!decoder->Draw(sink)) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(sink.Total());
  }
}
BENCHMARK(BM_DrawJpegIntoAddingSink)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
