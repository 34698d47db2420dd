// The WebP, TIFF, JPEG XL and HEIF decoders draw into a sink a band, a run
// or a row at a time: every pixel exactly once, and the same picture as the
// whole image their Decode draws (held here, where the file keeps its
// pixels exactly, to what the file holds).

#include <tiffio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/image/draw_check.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/webp_fixtures.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

RgbPicture Scrambled(std::int32_t width, std::int32_t height) {
  return MakeRgb(width, height, [](int x, int y) { return ScrambledColor(x, y); });
}

// A coverage for each pixel of `picture` that runs through every value.
Bytes Coverage(const RgbPicture& picture) {
  Bytes alpha;
  for (std::size_t i = 0; i < picture.rgb.size() / 3; ++i) alpha.push_back(static_cast<std::uint8_t>(i * 7));
  return alpha;
}

// Red, green, blue and `alpha` (opaque when empty), a pixel at a time.
Bytes Rgba(const RgbPicture& picture, const Bytes& alpha = {}) {
  Bytes rgba;
  for (std::size_t i = 0; i < picture.rgb.size() / 3; ++i) {
    rgba.insert(rgba.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i),
                picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
    rgba.push_back(alpha.empty() ? 255 : alpha[i]);
  }
  return rgba;
}

// `picture` as 8-bit RGB compressed with LZW, with an Orientation tag: in
// tiles of `tileSide` pixels (a multiple of 16), or with no tile side in
// one strip. With `opaqueAlpha`, each pixel carries a fourth sample,
// unassociated alpha, of 255.
Bytes EncodeLzwTiff(const RgbPicture& picture, int orientation, std::uint32_t tileSide, bool opaqueAlpha = false) {
  CTempFolder folder;
  const std::string path = (folder / "lzw.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
  const auto width = static_cast<std::uint32_t>(picture.width), height = static_cast<std::uint32_t>(picture.height);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  const int samples = opaqueAlpha ? 4 : 3;
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  if (opaqueAlpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
  const auto sample = [&](std::uint32_t x, std::uint32_t y, int c) {
    return c == 3 ? std::uint8_t{255} : picture.rgb[3 * (y * width + x) + c];
  };
  if (tileSide == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    Bytes strip;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < samples; ++c) strip.push_back(sample(x, y, c));
    TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tileSide);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, tileSide);
    Bytes tile(samples * std::size_t{tileSide} * tileSide);
    for (std::uint32_t top = 0; top < height; top += tileSide)
      for (std::uint32_t left = 0; left < width; left += tileSide) {
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = 0; y < tileSide && top + y < height; ++y)
          for (std::uint32_t x = 0; x < tileSide && left + x < width; ++x)
            for (int c = 0; c < samples; ++c) tile[samples * (y * tileSide + x) + c] = sample(left + x, top + y, c);
        TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
      }
  }
  TIFFClose(tiff);
  return ReadFileBytes(path);
}

TEST(PhotoDraw, EveryPixelIsPutOnceAndAsDecodeDrawsIt) {
  // Large enough for lossy WebP to come in many slices and hand its pages back.
  const RgbPicture photo = MakeRgb(1800, 1600, [](int x, int y) {
    return static_cast<std::uint32_t>(((x * 7 + y * 3) & 255) << 16 | ((x ^ y) & 255) << 8 | ((x * x + y) >> 5 & 255));
  });
  const RgbPicture small = Scrambled(300, 200);
  const RgbPicture groups = Scrambled(300, 260);  // JPEG XL groups are 256 pixels on a side
  const RgbPicture odd = Scrambled(41, 37);       // partial strips and tiles
  const RgbPicture tall = Scrambled(37, 150);     // taller than the batches of rows
  const Bytes smallRgba = Rgba(small, Coverage(small));
  const Bytes photoLossy = EncodeLossy(photo.width, photo.height, Rgba(photo));
  const Bytes smallLossy = EncodeLossy(small.width, small.height, smallRgba);
  const AnimationFrame lossyFrame{10, 20, small.width, small.height, smallRgba, true};
  struct Case {
    const char* name;
    Bytes file;
    RgbPicture expected;  // empty: not checked here
  };
  const Case cases[] = {
      {"WebP lossy", photoLossy, DecodedByLibwebp(photoLossy)},
      {"WebP lossy with alpha", smallLossy, DecodedByLibwebp(smallLossy)},
      {"WebP lossless with alpha", EncodeLossless(small.width, small.height, smallRgba),
       FromRgba(small.width, small.height, smallRgba)},
      // The frame grey at half coverage, (128, 128, 128) at 128 over white.
      {"WebP animation, first frame at an offset",
       Animation(9, 7, {{2, 4, 5, 3, Bytes(4 * 5 * 3, 0x80)}, {0, 0, 1, 1, {0, 0, 255, 255}}}),
       MakeRgb(9, 7, [](int x, int y) { return x >= 2 && x < 7 && y >= 4 ? 0xBFBFBFu : 0xFFFFFFu; })},
      {"WebP animation, lossy first frame with alpha at an offset", Animation(320, 220, {lossyFrame}),
       [&] {
         const RgbPicture frame = DecodedByLibwebp(FrameFile(lossyFrame));
         return MakeRgb(320, 220, [&](int x, int y) {
           const bool inside = x >= lossyFrame.x && x < lossyFrame.x + frame.width && y >= lossyFrame.y;
           return inside ? frame.At(x - lossyFrame.x, y - lossyFrame.y) : 0xFFFFFFu;
         });
       }()},
      {"TIFF strips", EncodeTiff(odd, 1, 5), odd},
      {"TIFF strips, turned upside down", EncodeTiff(odd, 3, 5), Oriented(odd, 3)},
      {"TIFF strips, sides swapped", EncodeTiff(odd, 6, 5), Oriented(odd, 6)},
      {"TIFF strips with alpha, sides swapped", EncodeTiff(odd, 7, 5, {}, true), Oriented(odd, 7)},
      {"TIFF strips with alpha, mirrored", EncodeTiff(odd, 2, 5, {}, true), Oriented(odd, 2)},
      {"TIFF tiles", EncodeLzwTiff(odd, 1, 16), odd},
      {"TIFF tiles, sides swapped", EncodeLzwTiff(odd, 8, 16), Oriented(odd, 8)},
      {"TIFF in one strip, read a batch of rows at a time", EncodeLzwTiff(tall, 1, 0), tall},
      {"TIFF in one strip, sides swapped", EncodeLzwTiff(tall, 6, 0), Oriented(tall, 6)},
      {"TIFF with alpha in one strip, upside down", EncodeLzwTiff(tall, 4, 0, true), Oriented(tall, 4)},
      {"TIFF CMYK", EncodeCmykTiff(odd.width, odd.height, [](int x, int y) { return ScrambledColor(x, y) * 131u; }), {}},
      {"JPEG XL", EncodeJxl(groups, 1), groups},
      {"JPEG XL, sides swapped", EncodeJxl(odd, 5), Oriented(odd, 5)},
      {"JPEG XL with alpha", EncodeJxl(small, 1, Coverage(small)), FromRgba(small.width, small.height, smallRgba)},
      {"HEIC", EncodeHeif(small, 1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbPicture decoded;
    const Status status = DecodeCheckingDraw(c.file, decoded);
    ASSERT_TRUE(status.ok()) << status.reason();
    if (!c.expected.rgb.empty()) {
      EXPECT_TRUE(SamePixels(decoded, c.expected));
    }
  }
}

// `picture` in one LZW strip as libtiff compresses it, in a file laid out
// by hand with its directory first, so that cutting the file cuts the
// strip and leaves the directory whole.
Bytes LzwStripAfterItsDirectory(const RgbPicture& picture) {
  CTempFolder folder;
  WriteFileBytes(folder / "lzw.tif", EncodeLzwTiff(picture, 1, 0));
  TIFF* tiff = TIFFOpen((folder / "lzw.tif").c_str(), "r");
  if (!tiff) throw std::runtime_error("libtiff cannot read its own file");
  Bytes strip(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
  TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tiff);
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(value >> 8 * i));
  };
  constexpr std::uint32_t kEntries = 10, kBitsAt = 8 + 2 + 12 * kEntries + 4, kStripAt = kBitsAt + 6;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);  // a short value stands in the low bytes
  };
  const auto width = static_cast<std::uint32_t>(picture.width), height = static_cast<std::uint32_t>(picture.height);
  put(kEntries, 2);
  entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width);
  entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
  entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 3, kBitsAt);
  entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_LZW);
  entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_RGB);
  entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, kStripAt);
  entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 3);
  entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height);
  entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, static_cast<std::uint32_t>(strip.size()));
  entry(TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
  put(0, 4);  // no next directory
  for (int sample = 0; sample < 3; ++sample) put(8, 2);
  file.insert(file.end(), strip.begin(), strip.end());
  return file;
}

// A picture in one compressed strip, read a batch of rows at a time and
// cut short: the decode fails as cut short once it reaches the cut.
TEST(PhotoDraw, ATiffInOneStripCutShortIsTruncated) {
  const RgbPicture picture = Scrambled(37, 150);
  const Bytes whole = LzwStripAfterItsDirectory(picture);
  const LoadResult read = LoadBytes(whole);
  ASSERT_TRUE(read.rendered) << read.error;
  EXPECT_TRUE(SamePixels(read.picture, picture));
  const LoadResult cut = LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3)});
  EXPECT_EQ(cut.error, "truncated");
}

}  // namespace
}  // namespace tavrel::test

