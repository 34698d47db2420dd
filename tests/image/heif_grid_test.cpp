// A grid HEIC or AVIF decoded tile by tile gives the pixels libheif's own
// whole-picture decode gives (libheif with its own decoders is the
// reference): partial edge tiles, every turn, mirror and crop of the grid
// in the order the file lists them, alpha grids, 10-bit tiles, AV1 tiles.
// A sink that needs part of the picture gets that part, from the tiles
// that hold it. The memory a grid needs is that of the tiles in flight.

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "tests/image/hostile_files.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/sink_test_support.h"

namespace tavrel::test {
namespace {

constexpr int kTile = 64;  // the smallest libheif's encoders code

// Colours that change in every pixel, so that a tile put one pixel off, or
// turned the wrong way, shows.
RgbPicture BusyPicture(std::int32_t width, std::int32_t height) {
  return MakeRgb(width, height, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 3 + y) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 5 + x / 8) & 0xFF) << 8 |
           static_cast<std::uint32_t>((x ^ (y * 3)) & 0xFF);
  });
}

// The part of `picture` a tile at (left, top) holds, its edge pixels
// repeated past the picture as a phone's edge tiles are.
RgbPicture TileOf(const RgbPicture& picture, int left, int top) {
  return MakeRgb(kTile, kTile, [&](int x, int y) {
    return picture.At(std::min(left + x, picture.width - 1), std::min(top + y, picture.height - 1));
  });
}

// An alpha tile at (left, top) of a picture whose alpha changes in every pixel.
FileBytes AlphaTile(int left, int top, bool av1) {
  return EncodeGreyHeif(kTile, kTile, av1, true, 90, [&](int x, int y) { return ((left + x) * 4 + (top + y) * 2) % 256; });
}

FileBytes TurnProperty(int quarters) { return MakeBox("irot", {static_cast<std::uint8_t>(quarters)}); }
FileBytes MirrorProperty(int axis) { return MakeBox("imir", {static_cast<std::uint8_t>(axis)}); }
// A clean aperture of width x height, its centre moved by (dx, dy) / 2.
FileBytes CropProperty(std::uint32_t width, std::uint32_t height, std::int32_t dx, std::int32_t dy) {
  FileBytes clap;
  for (const std::uint32_t part : {width, 1u, height, 1u, static_cast<std::uint32_t>(dx), 2u, static_cast<std::uint32_t>(dy), 2u})
    AppendBig(clap, part, 4);
  return MakeBox("clap", clap);
}

struct GridCase {
  const char* what;
  bool av1 = false;
  int bits = 8;
  bool alpha = false;
  std::vector<FileBytes> transforms = {};  // of the grid, in this order
  int rows = 2, columns = 3;
  std::uint32_t width = 150, height = 100;  // the edge tiles reach past it
};

// A grid file of `c`'s layout, its tiles hidden, the colour tiles coded
// from BusyPicture; its alpha, when it has one, a grid of the same layout.
FileBytes GridFile(const GridCase& c) {
  const RgbPicture picture = BusyPicture(static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height));
  const heif_compression_format codec = c.av1 ? heif_compression_AV1 : heif_compression_HEVC;
  std::vector<FileBytes> properties = {SizeProperty(kTile, kTile), SizeProperty(c.width, c.height)};
  std::vector<std::uint8_t> gridProperties = {2};
  for (const FileBytes& transform : c.transforms) {
    properties.push_back(transform);
    gridProperties.push_back(static_cast<std::uint8_t>(properties.size()));
  }
  FileBytes auxC;
  const std::string kind = c.av1 ? "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" : "urn:mpeg:hevc:2015:auxid:1";
  auxC.insert(auxC.end(), kind.begin(), kind.end());
  auxC.push_back(0);
  properties.push_back(MakeFullBox("auxC", 0, auxC));
  const auto auxCIndex = static_cast<std::uint8_t>(properties.size());

  const FileBytes descriptor = GridDescriptor(c.rows, c.columns, c.width, c.height);
  FileBytes mdat, idat = descriptor;
  std::vector<BuiltItem> items = {{1, "grid", {}, gridProperties, true, 0, static_cast<std::uint32_t>(descriptor.size())}};
  const auto addTile = [&](BuiltItem& grid, const CodedImage& tile) {
    properties.push_back(MakeBox(tile.configType, tile.config));
    const auto id = static_cast<std::uint16_t>(items.size() + 1);
    grid.parts.push_back(id);
    items.push_back({id, tile.itemType, {}, {1, static_cast<std::uint8_t>(properties.size())}, false,
                     static_cast<std::uint32_t>(mdat.size()), static_cast<std::uint32_t>(tile.data.size()), 0, true});
    mdat.insert(mdat.end(), tile.data.begin(), tile.data.end());
  };
  for (int row = 0; row < c.rows; ++row)
    for (int column = 0; column < c.columns; ++column)
      addTile(items[0], TakeCodedImage(EncodeHeif(TileOf(picture, column * kTile, row * kTile), 1, c.bits, codec), c.av1));
  if (c.alpha) {
    idat.insert(idat.end(), descriptor.begin(), descriptor.end());
    std::vector<std::uint8_t> alphaProperties = gridProperties;
    alphaProperties.push_back(auxCIndex);
    BuiltItem alpha{static_cast<std::uint16_t>(items.size() + 1), "grid", {}, alphaProperties, true,
                    static_cast<std::uint32_t>(descriptor.size()), static_cast<std::uint32_t>(descriptor.size()), 1, true};
    const std::size_t at = items.size();
    items.push_back(alpha);
    for (int row = 0; row < c.rows; ++row)
      for (int column = 0; column < c.columns; ++column)
        addTile(items[at], TakeCodedImage(AlphaTile(column * kTile, row * kTile, c.av1), c.av1));
  }
  FileBytes file = BuildHeif(items, properties, mdat, idat, c.av1);
  SaveFuzzSeed(file);
  return file;
}

// The picture as libheif decodes it whole, with its own decoders, onto
// white as the decoders put it: samples of more bits rounded to 8.
// False when libheif refuses the file.
bool LibheifPicture(const FileBytes& file, CPixelImage& picture) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  EXPECT_EQ(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code, heif_error_Ok);
  EXPECT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 0;
  if (heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, options).code == heif_error_Ok) {
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    const std::uint32_t max = (1u << heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved)) - 1;
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    EXPECT_TRUE(picture.Create(width, height));
    const int channels = alpha ? 4 : 3;
    for (int top = 0; top < height; ++top)
      for (int x = 0; x < width; ++x) {
        const auto sample = [&](int c) -> std::uint32_t {
          const std::uint8_t* at = plane + std::size_t(stride) * top + std::size_t(channels * x + c) * (deep ? 2 : 1);
          if (!deep) return at[0];
          return (std::min<std::uint32_t>(at[0] | at[1] << 8, max) * 255 + max / 2) / max;
        };
        const auto a = static_cast<std::uint8_t>(alpha ? sample(3) : 255);
        std::uint8_t* bgr = picture.Row(height - 1 - top) + 3 * x;
        for (int c = 0; c < 3; ++c) bgr[2 - c] = BlendOntoWhite(static_cast<std::uint8_t>(sample(c)), a);
      }
  }
  heif_decoding_options_free(options);
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return picture.IsCreated();
}

std::vector<GridCase> Cases() {
  return {
      {"plain"},
      {"a quarter turn", false, 8, false, {TurnProperty(1)}},
      {"a half turn", false, 8, false, {TurnProperty(2)}},
      {"three quarter turns", false, 8, false, {TurnProperty(3)}},
      {"mirrored left to right", false, 8, false, {MirrorProperty(1)}},
      {"mirrored top to bottom", false, 8, false, {MirrorProperty(0)}},
      {"cropped off centre", false, 8, false, {CropProperty(101, 77, -9, 5)}},
      {"cropped, turned, mirrored", false, 8, false, {CropProperty(120, 61, 3, -4), TurnProperty(1), MirrorProperty(0)}},
      {"mirrored, turned, cropped", false, 8, false, {MirrorProperty(1), TurnProperty(3), CropProperty(51, 99, 0, 7)}},
      {"one tile", false, 8, false, {}, 1, 1, 50, 40},
      {"a column of tiles", false, 8, false, {TurnProperty(1)}, 3, 1, 64, 190},
      {"with alpha", false, 8, true},
      {"with alpha, turned", false, 8, true, {TurnProperty(3)}},
      {"10-bit", false, 10, false},
      {"10-bit, turned and cropped", false, 10, false, {TurnProperty(1), CropProperty(90, 140, 1, 1)}},
      {"AV1", true},
      {"AV1 with alpha, turned", true, 8, true, {TurnProperty(2)}},
  };
}

TEST(HeifGrid, TilesDecodedOneByOnePutThePixelsOfLibheifsWholeDecode) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const FileBytes file = GridFile(c);
    CPixelImage expected;
    ASSERT_TRUE(LibheifPicture(file, expected));
    const auto decoder = FormatNamed(c.av1 ? "AVIF" : "HEIC")->makeDecoder(CPictureBytes(file));
    const Result<PictureSize> size = decoder->ReadHeader();
    ASSERT_TRUE(size.ok()) << size.status().reason();
    ASSERT_EQ(size->width, expected.width);
    ASSERT_EQ(size->height, expected.height);
    for (const unsigned workers : {0u, 4u}) {
      const CWorkerBudgetScope budget(workers);
      ExpectDrawsEachPixelOnce(*decoder, expected);
    }
  }
}

TEST(HeifGrid, ASinkThatNeedsPartOfThePictureGetsThatPartAlone) {
  for (const GridCase& c : {Cases()[0], Cases()[7], Cases()[12]}) {
    SCOPED_TRACE(c.what);
    const FileBytes file = GridFile(c);
    CPixelImage expected;
    ASSERT_TRUE(LibheifPicture(file, expected));
    const auto decoder = FormatNamed("HEIC")->makeDecoder(CPictureBytes(file));
    ASSERT_TRUE(decoder->ReadHeader().ok());
    const std::int32_t w = expected.width, h = expected.height;
    for (const PixelRect& area : {PixelRect{10, 7, 40, 30}, PixelRect{w - 20, h - 9, 20, 9}, PixelRect{0, 0, w, h},
                                  PixelRect{3, 3, 0, 0}}) {
      SCOPED_TRACE(testing::Message() << "area " << area.x << "," << area.y << " " << area.width << "x" << area.height);
      const CWorkerBudgetScope budget(3);
      CAreaSink sink(w, h, area);
      ASSERT_TRUE(decoder->Draw(sink).ok());
      EXPECT_EQ(sink.Problems(expected), "");
      if (area.width == 0) continue;
      const PixelRect put = sink.Bounds();
      EXPECT_TRUE(put.x == area.x && put.y == area.y && put.width == area.width && put.height == area.height);
    }
  }
}

TEST(HeifGrid, WhatLibheifRefusesInAGridIsRefusedTiledOrNot) {
  // libheif mirrors 8-bit samples only, and takes one turn per image: such
  // grids are left to its whole decode, and refused as it refuses them.
  for (const GridCase& c : {GridCase{"10-bit, mirrored", false, 10, false, {MirrorProperty(1)}},
                            GridCase{"turned twice", false, 8, false, {TurnProperty(1), TurnProperty(1)}}}) {
    SCOPED_TRACE(c.what);
    const FileBytes file = GridFile(c);
    CPixelImage refused;
    EXPECT_FALSE(LibheifPicture(file, refused));
    const LoadResult loaded = LoadBytes(file);
    EXPECT_FALSE(loaded.rendered);
  }
}

TEST(HeifGrid, TheWorkingMemoryIsThatOfTheTilesInFlightWhateverTheCanvas) {
  const CodedImage tile = TakeCodedImage(EncodeGreyHeif(512, 512, false), false);
  std::uint64_t needed = 0;
  for (const int side : {5, 16, 24}) {
    SCOPED_TRACE(side);
    const FileBytes file = ManyTileHeif(tile, side, side);
    const auto decoder = FormatNamed("HEIC")->makeDecoder(CPictureBytes(file));
    ASSERT_TRUE(decoder->ReadHeader().ok());
    // As many tiles in flight at most, whatever the canvas.
    if (needed == 0) needed = decoder->WorkingBytes();
    EXPECT_EQ(decoder->WorkingBytes(), needed);
    EXPECT_LT(decoder->WorkingBytes(), std::uint64_t{48} << 20);
  }
}

}  // namespace
}  // namespace tavrel::test
