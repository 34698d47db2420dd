#pragma once
// Helpers of the picture loading tests: pictures as plain top-down RGB,
// reference renderings read with libpng, and loading through CPictureFile.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/picture_file.h"
#include "image/pixel_image.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

// A picture as red, green, blue bytes, rows top first.
struct RgbPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
  }
};

inline RgbPicture FromImage(const CPixelImage& image) {
  RgbPicture picture{image.width, image.height, {}};
  picture.rgb.reserve(3 * static_cast<std::size_t>(image.width) * image.height);
  for (std::int32_t top = 0; top < image.height; ++top) {
    const std::uint8_t* row = image.Row(image.height - 1 - top);
    for (std::int32_t x = 0; x < image.width; ++x) {
      picture.rgb.push_back(row[3 * x + 2]);
      picture.rgb.push_back(row[3 * x + 1]);
      picture.rgb.push_back(row[3 * x + 0]);
    }
  }
  return picture;
}

// RGBA bytes, rows top first, blended onto white.
inline RgbPicture FromRgba(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba) {
  RgbPicture picture{width, height, {}};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) picture.rgb.push_back(BlendOntoWhite(rgba[i + c], rgba[i + 3]));
  return picture;
}

// A PNG reference rendering, any type, 8-bit values, blended onto white.
// Throws when it cannot be read.
inline RgbPicture ReadPngReference(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Everything with a destructor exists before setjmp, so the jump back skips none.
  std::vector<std::uint8_t> rgba;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("cannot read " + path.string());
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  rgba.resize(4 * static_cast<std::size_t>(width) * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + 4 * static_cast<std::size_t>(width) * y;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return FromRgba(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), rgba);
}

// Where two pictures first differ, or success when they are equal.
inline ::testing::AssertionResult SamePixels(const RgbPicture& actual, const RgbPicture& expected) {
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height << ", expected "
                                         << expected.width << " x " << expected.height;
  for (std::int32_t y = 0; y < actual.height; ++y)
    for (std::int32_t x = 0; x < actual.width; ++x)
      if (actual.At(x, y) != expected.At(x, y))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") from the top is " << std::hex
                                             << actual.At(x, y) << ", expected " << expected.At(x, y);
  return ::testing::AssertionSuccess();
}

// The outcome of loading and drawing one picture as the converter does.
struct LoadResult {
  bool loaded = false;    // the picture was recognised and its header read
  bool rendered = false;  // and RenderToImage drew it
  StatusKind kind = StatusKind::kOk;  // of the step that failed
  std::string error;      // its reason
  RgbPicture picture;
};

inline LoadResult Finish(Result<CPictureFile> file) {
  LoadResult result;
  result.loaded = file.ok();
  Status status = file.status();
  if (file) {
    CPixelImage image;
    status = file->RenderToImage(image);
    result.rendered = status.ok();
    if (result.rendered) result.picture = FromImage(image);
  }
  result.kind = status.kind();
  result.error = status.reason();
  return result;
}

inline LoadResult LoadPath(const std::filesystem::path& path) { return Finish(DecodePictureFile(path.string())); }

inline LoadResult LoadBytes(std::vector<std::uint8_t> bytes) {
  SaveFuzzSeed(bytes);
  return Finish(DecodePictureBytes(std::move(bytes)));
}

// A top-down RGB picture from `colorAt(x, y)` as 0xRRGGBB.
template <typename ColorAt>
RgbPicture MakeRgb(std::int32_t width, std::int32_t height, ColorAt colorAt) {
  RgbPicture picture{width, height, {}};
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t rgb = colorAt(x, y);
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb));
    }
  return picture;
}

// One image of a GIF: colour indices in picture order at (left, top), and
// its graphic control (written when any of it is set).
struct GifImage {
  int left = 0, top = 0;
  std::vector<std::vector<GifPixelType>> rows;
  bool interlaced = false;
  int transparent = -1;  // none
  int disposal = DISPOSAL_UNSPECIFIED;
  int delay = 0;         // hundredths of a second
};

// A GIF of these images written with giflib on a grey ramp of 16 (index i
// is 0x111111 * i), interlaced ones sent in interlaced order.
inline std::vector<std::uint8_t> ImagesGif(int screenWidth, int screenHeight, const std::vector<GifImage>& images) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, [](GifFileType* g, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    out->insert(out->end(), data, data + size);
    return size;
  }, &error);
  GifColorType ramp[16];
  for (int i = 0; i < 16; ++i) ramp[i] = {GifByteType(i * 17), GifByteType(i * 17), GifByteType(i * 17)};
  ColorMapObject* map = GifMakeMapObject(16, ramp);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screenWidth, screenHeight, 4, 0, map);
  for (const GifImage& image : images) {
    if (image.transparent >= 0 || image.disposal != DISPOSAL_UNSPECIFIED || image.delay != 0) {
      GraphicsControlBlock control{image.disposal, false, image.delay, image.transparent};
      GifByteType extension[4];
      const std::size_t length = EGifGCBToExtension(&control, extension);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    const int width = static_cast<int>(image.rows[0].size()), height = static_cast<int>(image.rows.size());
    EGifPutImageDesc(gif, image.left, image.top, width, height, image.interlaced, nullptr);
    std::vector<int> order;
    for (auto [start, step] : image.interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                               : std::vector<std::pair<int, int>>{{0, 1}})
      for (int y = start; y < height; y += step) order.push_back(y);
    for (int y : order) EGifPutLine(gif, const_cast<GifPixelType*>(image.rows[y].data()), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// A GIF of one image; `transparent` is the index of a graphic control's
// transparency, or -1 for none.
inline std::vector<std::uint8_t> OneImageGif(int screenWidth, int screenHeight, int left, int top, bool interlaced,
                                             const std::vector<std::vector<GifPixelType>>& rows, int transparent = -1) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.rows = rows;
  image.interlaced = interlaced;
  image.transparent = transparent;
  return ImagesGif(screenWidth, screenHeight, {image});
}

}  // namespace tavrel::test
