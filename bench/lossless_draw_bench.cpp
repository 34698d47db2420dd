// PNG, GIF and BMP decoders drawing a synthetic 24-megapixel photo into a
// kept image (Decode) and into the preview's box sums (Draw into a
// CBoxSumSink, the path a conversion takes), which keeps no picture. For
// PNG also from a file read in pieces. GIF and the 8-bit BMP hold the photo
// reduced to a 3-3-2 palette.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/synthetic_photo.h"
#include "image/crop_choice.h"
#include "image/decoders/format_table.h"
#include "image/resample.h"
#include "pipeline/png_writer.h"

namespace tavrel::bench {
namespace {

// The 24-bit bitmap's rows are written without padding, which holds only while 3 * kWidth is a
// multiple of 4.
constexpr std::int32_t kWidth = 6000;
constexpr std::int32_t kHeight = 4000;
constexpr std::uint32_t kSeed = 1;

// Row `top` of the photo, red first.
std::vector<std::uint8_t> PhotoRow(std::int32_t top) {
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(kWidth));
  SyntheticPhotoRow(kSeed, kWidth, kHeight, top, rgb.data());
  return rgb;
}

// The 3-3-2 palette index of each pixel of row `top`.
std::vector<std::uint8_t> IndexedRow(std::int32_t top) {
  const std::vector<std::uint8_t> rgb = PhotoRow(top);
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kWidth));
  // Bits are laid out RRRGGGBB: the top three of red stay in place, the top three of green move
  // down by 3, the top two of blue by 6. (200, 100, 50) gives 192 | 12 | 0 = 204.
  for (std::size_t x = 0; x < indices.size(); ++x)
    indices[x] = static_cast<std::uint8_t>((rgb[3 * x] & 0xE0) | (rgb[3 * x + 1] & 0xE0) >> 3 | rgb[3 * x + 2] >> 6);
  return indices;
}

// Each channel's bits are scaled in place, without shifting them down: dividing by the mask makes
// the largest value 255. Index 204 gives red 192 * 255 / 224 = 218, green 12 * 255 / 28 = 109 and
// blue 0.
std::uint8_t PaletteRed(int index) { return static_cast<std::uint8_t>((index & 0xE0) * 255 / 0xE0); }
std::uint8_t PaletteGreen(int index) { return static_cast<std::uint8_t>((index & 0x1C) * 255 / 0x1C); }
std::uint8_t PaletteBlue(int index) { return static_cast<std::uint8_t>((index & 0x03) * 255 / 0x03); }

std::vector<std::uint8_t> EncodePng(bool interlaced) {
  PngLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.interlaced = interlaced;
  layout.compressionLevel = 3;
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::int32_t top = 0; top < kHeight; ++top) rows.push_back(PhotoRow(top));
  std::vector<const std::uint8_t*> pointers;
  for (const auto& row : rows) pointers.push_back(row.data());
  std::vector<std::uint8_t> bytes;
  if (Status encoded = tavrel::EncodePng(layout, pointers, bytes); !encoded) std::abort();
  return bytes;
}

std::vector<std::uint8_t> EncodeGif() {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, [](GifFileType* g, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    out->insert(out->end(), data, data + size);
    return size;
  }, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = {PaletteRed(i), PaletteGreen(i), PaletteBlue(i)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, true, nullptr);
  for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
    for (std::int32_t top = start; top < kHeight; top += step) {
      std::vector<std::uint8_t> row = IndexedRow(top);
      EGifPutLine(gif, row.data(), kWidth);
    }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// A bottom-up Windows bitmap: 24-bit rows, or 8-bit ones run-length coded.
std::vector<std::uint8_t> EncodeBmp(bool runLengths) {
  std::vector<std::uint8_t> pixels;
  for (std::int32_t top = kHeight - 1; top >= 0; --top) {
    if (!runLengths) {
      const std::vector<std::uint8_t> rgb = PhotoRow(top);
      for (std::size_t x = 0; x < rgb.size(); x += 3) pixels.insert(pixels.end(), {rgb[x + 2], rgb[x + 1], rgb[x]});
      continue;  // 6000 * 3 bytes need no padding
    }
    // Runs of up to 255 equal indices; what lies between them as literals
    // of 3 to 255, padded to 16 bits, or as runs of one or two.
    const std::vector<std::uint8_t> row = IndexedRow(top);
    std::size_t x = 0;
    while (x < row.size()) {
      // Length of the run starting at x, at least 1 and at most 255, since the count is stored in
      // one byte.
      std::size_t same = 1;
      while (x + same < row.size() && same < 255 && row[x + same] == row[x]) ++same;
      // Counts pixels that differ from their right neighbour, so a literal stops before the next
      // run begins; the last pixel of the row counts too.
      std::size_t literal = 0;
      while (x + literal < row.size() && literal < 255 &&
             (x + literal + 1 >= row.size() || row[x + literal + 1] != row[x + literal]))
        ++literal;
      // After a zero byte, the counts 0, 1 and 2 mean end of row, end of bitmap and a jump, so
      // shorter literals must be written as runs. 4 5 6 7 7 becomes 0 3 4 5 6 0, then 2 7; 5 6 7 7
      // 7 becomes 1 5, 1 6, 3 7.
      if (same >= 2 || literal < 3) {
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(same), row[x]});
        x += same;
      } else {
        pixels.insert(pixels.end(), {0, static_cast<std::uint8_t>(literal)});
        pixels.insert(pixels.end(), row.begin() + static_cast<std::ptrdiff_t>(x),
                      row.begin() + static_cast<std::ptrdiff_t>(x + literal));
        if (literal % 2) pixels.push_back(0);
        x += literal;
      }
    }
    // Ends the row; only run-length rows get here.
    pixels.insert(pixels.end(), {0, 0});
  }
  // Ends the bitmap, after the last row's own end mark.
  if (runLengths) pixels.insert(pixels.end(), {0, 1});
  const std::uint32_t paletteBytes = runLengths ? 4 * 256 : 0;
  // File header, info header and palette come before the pixels: 54 bytes for 24-bit, 1078 for
  // run-length coding.
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<std::uint8_t> b = {'B', 'M'};
  auto put16 = [&](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  // Low half first, as bitmap fields are little-endian.
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put32(offset + static_cast<std::uint32_t>(pixels.size()));
  put32(0);
  put32(offset);
  // The info header starts here with its own length.
  put32(40);
  put32(kWidth);
  // A positive height says that the bottom row is stored first, matching the loop above.
  put32(kHeight);
  put16(1);
  put16(runLengths ? 8 : 24);
  // Compression: 1 is RLE8, 0 is plain rows.
  put32(runLengths ? 1 : 0);
  put32(static_cast<std::uint32_t>(pixels.size()));
  put32(2835), put32(2835);
  put32(runLengths ? 256 : 0);
  put32(0);
  for (int i = 0; runLengths && i < 256; ++i) b.insert(b.end(), {PaletteBlue(i), PaletteGreen(i), PaletteRed(i), 0});
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The values index the encoders, the made files and the names, and their first and last bound the
// benchmarks' ranges, so a new picture needs an entry in each, in the same order, and a larger
// `made`.
enum Picture : int { kPng, kPngAdam7, kGifInterlaced, kBmp24, kBmpRle8 };

// Encodes a picture when first asked for and keeps it, because the library may call a benchmark
// function several times while it settles the iteration count. The reference stays valid until the
// process exits.
const std::vector<std::uint8_t>& Bytes(int picture) {
  static const std::function<std::vector<std::uint8_t>()> encoders[] = {
      [] { return EncodePng(false); }, [] { return EncodePng(true); }, EncodeGif, [] { return EncodeBmp(false); },
      [] { return EncodeBmp(true); }};
  static std::vector<std::uint8_t> made[5];
  if (made[picture].empty()) made[picture] = encoders[picture]();
  return made[picture];
}

const char* Name(int picture) {
  static const char* const names[] = {"PNG", "PNG Adam7", "GIF interlaced", "BMP 24-bit", "BMP RLE8"};
  return names[picture];
}

// Draws into the box sums of the centred preview, as a conversion does.
void DrawIntoPreview(benchmark::State& state, CPictureDecoder& decoder) {
  const Result<PictureSize> header = decoder.ReadHeader();
  if (!header) std::abort();
  const PictureSize size = *header;
  CPixelImage preview;
  if (!preview.Create(160, 140)) std::abort();
  for (auto _ : state) {
    CBoxSumSink sink(size.width, size.height, CentreCut(size.width, size.height), preview);
    if (!decoder.Draw(sink) || !sink.Finish()) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(preview.Pixels());
  }
}

void BM_DecodeIntoImage(benchmark::State& state) {
  const int picture = static_cast<int>(state.range(0));
  state.SetLabel(Name(picture));
  const auto decoder = MakePictureDecoder(Bytes(picture));
  const Result<PictureSize> header = decoder->ReadHeader();
  CPixelImage image;
  if (!header || !image.Create(header->width, header->height)) std::abort();
  for (auto _ : state) {
    if (!decoder->Decode(image)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.Pixels());
  }
}
BENCHMARK(BM_DecodeIntoImage)->DenseRange(kPng, kBmpRle8)->Unit(benchmark::kMillisecond);

void BM_DrawIntoPreview(benchmark::State& state) {
  const int picture = static_cast<int>(state.range(0));
  state.SetLabel(Name(picture));
  const auto decoder = MakePictureDecoder(Bytes(picture));
  DrawIntoPreview(state, *decoder);
}
BENCHMARK(BM_DrawIntoPreview)->DenseRange(kPng, kBmpRle8)->Unit(benchmark::kMillisecond);

void BM_DrawPngFileIntoPreview(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "tavrel-bench-photo.png";
  {
    const std::vector<std::uint8_t>& bytes = Bytes(kPng);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const CFileBytes file(open(path.c_str(), O_RDONLY | O_CLOEXEC), std::filesystem::file_size(path));
  const auto decoder = FormatNamed("PNG")->makeDecoder(CPictureBytes(file));
  DrawIntoPreview(state, *decoder);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DrawPngFileIntoPreview)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
