// A synthetic 24-megapixel photo as lossy and as lossless WebP, drawn into
// a sink that keeps nothing but a sum of what it is given: the time of the
// decoder alone, and the memory it takes at its peak beside the file's
// bytes (counter peak_MB), which for a streaming decoder stays far below the
// 72 MB of the picture (about 24 MB is the aim for the whole conversion).

#include <benchmark/benchmark.h>

#include <webp/encode.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/synthetic_photo.h"
#include "image/decoders/picture_decoder.h"
#include "image/picture_sink.h"

namespace tavrel::bench {
namespace {

constexpr std::int32_t kWidth = 6000;
constexpr std::int32_t kHeight = 4000;

std::vector<std::uint8_t> EncodeWebp(bool lossless) {
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(kWidth) * kHeight);
  for (std::int32_t top = 0; top < kHeight; ++top)
    SyntheticPhotoRow(1, kWidth, kHeight, top, rgb.data() + 3 * static_cast<std::size_t>(kWidth) * top);
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) std::abort();
  config.lossless = lossless;
  config.quality = lossless ? 0 : 90;
  if (lossless) config.method = 0;  // the encoding is set-up, not what is measured
  picture.use_argb = lossless;
  picture.width = kWidth;
  picture.height = kHeight;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPPictureImportRGB(&picture, rgb.data(), 3 * kWidth) || !WebPEncode(&config, &picture)) {
    std::fprintf(stderr, "libwebp cannot encode the photo (error %d)\n", picture.error_code);
    std::abort();
  }
  std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// Sums every byte it is put, so that nothing is optimised away.
class CSummingSink final : public CPictureSink {
 public:
  using CPictureSink::CPictureSink;
  void PutPixels(std::int32_t, std::int32_t, std::int32_t count, std::int32_t step, const std::uint8_t* bgr) override {
    for (std::int32_t k = 0; k < count; ++k) m_sum += bgr[3 * k * step];
  }
  std::uint64_t Sum() const { return m_sum; }

 private:
  std::uint64_t m_sum = 0;
};

// A field of /proc/self/status in kB; -1 when it cannot be read.
long StatusField(const char* name) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> status(std::fopen("/proc/self/status", "r"), std::fclose);
  char line[256];
  while (status && std::fgets(line, sizeof line, status.get()))
    if (std::strncmp(line, name, std::strlen(name)) == 0) return std::atol(line + std::strlen(name));
  return -1;
}

// Lets the peak resident memory start again from what is resident now,
// once the memory freed before is given back: memory the allocator kept
// resident and hands out again would not show in the peak.
bool ResetPeak() {
  malloc_trim(0);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> clear(std::fopen("/proc/self/clear_refs", "w"), std::fclose);
  return clear && std::fputs("5", clear.get()) >= 0;
}

void DrawWebp(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  long peak = 0;
  for (auto _ : state) {
    const std::unique_ptr<CPictureDecoder> decoder = MakePictureDecoder(bytes);
    if (!decoder) return state.SkipWithError("no decoder");
    const Result<PictureSize> header = decoder->ReadHeader();
    if (!header) return state.SkipWithError("header not read");
    const PictureSize size = *header;
    CSummingSink sink(size.width, size.height);
    const bool measured = ResetPeak();
    const long before = StatusField("VmRSS:");
    if (!decoder->Draw(sink)) return state.SkipWithError("draw failed");
    if (measured) peak = std::max(peak, StatusField("VmHWM:") - before);
    benchmark::DoNotOptimize(sink.Sum());
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1 << 20);
}

void BM_DrawLossyWebp(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = EncodeWebp(false);
  DrawWebp(state, bytes);
}
BENCHMARK(BM_DrawLossyWebp)->Unit(benchmark::kMillisecond);

void BM_DrawLosslessWebp(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = EncodeWebp(true);
  DrawWebp(state, bytes);
}
BENCHMARK(BM_DrawLosslessWebp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
