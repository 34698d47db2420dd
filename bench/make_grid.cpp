// tavrel-make-grid SEED WIDTH HEIGHT [hevc|av1] [8|10] > picture.heic: writes
// the synthetic photo of SEED as a phone writes its HEIC: a grid of
// 512 x 512 tiles, each its own hidden coded image, under one "grid" item.
// libheif's encoder writes tiles as separate pictures only; each tile is
// encoded by it alone and the coded tiles are joined here. The tiles at the
// right and bottom edges reach past the canvas, their pixels the edge's
// repeated, as a phone's do.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "bench/synthetic_photo.h"
#include "tests/image/hostile_files.h"

namespace tavrel::bench {
namespace {

using test::FileBytes;

constexpr int kTileSide = 512;
constexpr int kQuality = 90;  // a phone camera's usual setting

void Check(heif_error error) {
  if (error.code == heif_error_Ok) return;
  std::fprintf(stderr, "tavrel-make-grid: libheif: %s\n", error.message);
  std::exit(1);
}

// One tile of the picture (rows of 3 * width bytes, red first) as a file
// of its own, written by libheif.
FileBytes EncodeTile(const std::vector<std::uint8_t>& rgb, int width, int height, int left, int top, bool av1,
                     int bits) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Check(heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
  Check(heif_encoder_set_lossy_quality(encoder, kQuality));
  heif_image* image = nullptr;
  const heif_chroma chroma = bits == 8 ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RRGGBB_LE;
  Check(heif_image_create(kTileSide, kTileSide, heif_colorspace_RGB, chroma, &image));
  Check(heif_image_add_plane(image, heif_channel_interleaved, kTileSide, kTileSide, bits));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < kTileSide; ++y)
    for (int x = 0; x < kTileSide; ++x)
      for (int c = 0; c < 3; ++c) {
        const int sx = std::min(left + x, width - 1), sy = std::min(top + y, height - 1);
        const unsigned sample = rgb[3 * (static_cast<std::size_t>(sy) * width + sx) + c];
        std::uint8_t* out = plane + static_cast<std::size_t>(stride) * y;
        if (bits == 8) {
          out[3 * x + c] = static_cast<std::uint8_t>(sample);
        } else {
          const unsigned deep = sample * 1023 / 255;
          out[6 * x + 2 * c] = static_cast<std::uint8_t>(deep & 0xFF);
          out[6 * x + 2 * c + 1] = static_cast<std::uint8_t>(deep >> 8);
        }
      }
  Check(heif_context_encode_image(context, image, encoder, nullptr, nullptr));
  heif_image_release(image);
  heif_encoder_release(encoder);
  return test::WriteHeifContext(context);
}

// Marks every item but the grid hidden, as a phone does: its "infe" boxes
// (version 2: size, type, version and flags, item, protection, item type).
void HideTiles(FileBytes& file) {
  for (std::size_t at = 4; at + 16 <= file.size(); ++at)
    if (std::memcmp(&file[at], "infe", 4) == 0 && file[at + 4] == 2 && std::memcmp(&file[at + 12], "grid", 4) != 0)
      file[at + 7] |= 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  using namespace tavrel;
  using namespace tavrel::bench;
  if (argc < 4) {
    std::fprintf(stderr, "usage: tavrel-make-grid SEED WIDTH HEIGHT [hevc|av1] [8|10] > picture.heic\n");
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const bool av1 = argc > 4 && std::string(argv[4]) == "av1";
  const int bits = argc > 5 ? std::atoi(argv[5]) : 8;
  if (width <= 0 || height <= 0 || (bits != 8 && bits != 10)) return 2;
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
  for (int top = 0; top < height; ++top)
    SyntheticPhotoRow(seed, width, height, top, &rgb[3 * static_cast<std::size_t>(top) * width]);

  const int columns = (width + kTileSide - 1) / kTileSide, rows = (height + kTileSide - 1) / kTileSide;
  const auto canvasWidth = static_cast<std::uint32_t>(width), canvasHeight = static_cast<std::uint32_t>(height);
  FileBytes mdat;
  std::vector<test::BuiltItem> items = {{1, "grid", {}, {3}, true, 0, 0}};
  test::CodedImage first{};
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const test::CodedImage tile =
          test::TakeCodedImage(EncodeTile(rgb, width, height, column * kTileSide, row * kTileSide, av1, bits), av1);
      if (items.size() == 1) first = tile;
      const auto id = static_cast<std::uint16_t>(items.size() + 1);
      items.front().parts.push_back(id);
      items.push_back({id, tile.itemType, {}, {1, 2}, false, static_cast<std::uint32_t>(mdat.size()),
                       static_cast<std::uint32_t>(tile.data.size())});
      mdat.insert(mdat.end(), tile.data.begin(), tile.data.end());
    }
  const FileBytes descriptor = test::GridDescriptor(rows, columns, canvasWidth, canvasHeight);
  items.front().length = static_cast<std::uint32_t>(descriptor.size());
  const std::vector<FileBytes> properties = {test::MakeBox(first.configType, first.config),
                                             test::SizeProperty(kTileSide, kTileSide),
                                             test::SizeProperty(canvasWidth, canvasHeight)};
  FileBytes file = test::BuildHeif(items, properties, mdat, descriptor, av1);
  HideTiles(file);
  return std::fwrite(file.data(), 1, file.size(), stdout) == file.size() ? 0 : 1;
}
