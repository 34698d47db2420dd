// A load that keeps no picture sums the decoder's rows straight into the
// preview; one that keeps it (the window's) keeps the rows on their way.
// Every format, drawn in its own order, and every crop choice must give the
// same document both ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/memory.h"
#include "palm/clock.h"
#include "pipeline/conversion_state.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Neither side is a multiple of 8 (613 = 76 * 8 + 5, 409 = 51 * 8 + 1), so JPEG blocks and Adam7
// cells are cut short at the right and bottom edges. The sides also differ, so a quarter turn that
// mixed up width and height would show.
constexpr std::int32_t kWidth = 613, kHeight = 409;

// One cell in four, 9 pixels wide and 7 high, is scrambled; the others carry a gradient, so a row
// or column put in the wrong place changes the sums. At (9, 0) the cell number is 1, giving red 9
// * 255 / 613 = 3, green 0 and blue 9; at (9, 21) it is 1 + 3 = 4, a scrambled cell. Coordinates
// inside the picture keep red and green at 254 or less, within their bytes.
std::uint32_t Color(std::int32_t x, std::int32_t top) {
  if ((x / 9 + top / 7) % 4 == 0) return test::ScrambledColor(x, top);
  return static_cast<std::uint32_t>(x * 255 / kWidth) << 16 | static_cast<std::uint32_t>(top * 255 / kHeight) << 8 |
         static_cast<std::uint32_t>((x ^ top) & 0xFF);
}

test::RgbPicture Picture(std::int32_t width, std::int32_t height) {
  return test::MakeRgb(width, height, Color);
}

std::vector<std::uint8_t> Jpeg(int orientation, bool progressive) {
  test::JpegOptions options;
  options.progressive = progressive;
  // Orientation 1 is upright, so that file goes without an Exif segment.
  if (orientation != 1) options.app1 = test::ExifWithOrientation(orientation, false);
  return test::EncodeJpeg(Picture(kWidth, kHeight), options);
}

std::vector<std::uint8_t> Png(bool interlaced) {
  const test::RgbPicture picture = Picture(kWidth, kHeight);
  std::vector<std::vector<std::uint8_t>> rows(kHeight);
  // Each row is a slice of 3 * 613 = 1839 bytes of the packed picture: row 1 is bytes 1839 to
  // 3677.
  for (std::int32_t top = 0; top < kHeight; ++top)
    rows[top].assign(picture.rgb.begin() + 3 * top * kWidth, picture.rgb.begin() + 3 * (top + 1) * kWidth);
  test::PngOptions options;
  options.colorType = PNG_COLOR_TYPE_RGB;
  options.interlaced = interlaced;
  return test::EncodePng(kWidth, kHeight, options, rows);
}

std::vector<std::uint8_t> Rgba(const test::RgbPicture& picture) {
  std::vector<std::uint8_t> rgba;
  // Alpha is 255 throughout, so no blending with a background can alter the colours.
  for (std::size_t i = 0; i < picture.rgb.size(); i += 3) rgba.insert(rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
  return rgba;
}

std::vector<std::uint8_t> Gif() {
  // An interlaced image smaller than its screen, at an offset.
  std::vector<std::vector<GifPixelType>> rows(kHeight - 40, std::vector<GifPixelType>(kWidth - 100));
  // The image is 513 by 369 at (60, 25), ending at column 573 and row 394, so the screen shows
  // past it on all four sides.
  for (std::size_t top = 0; top < rows.size(); ++top)
    for (std::size_t x = 0; x < rows[top].size(); ++x) rows[top][x] = static_cast<GifPixelType>((x / 3 + top / 5) % 16);
  return test::OneImageGif(kWidth, kHeight, 60, 25, true, rows);
}

// Two images making one frame (no delay between them), the second over
// part of the first: composed whole before any row is put, in the kept
// picture itself when the load keeps one.
std::vector<std::uint8_t> ComposedGif() {
  test::GifImage under, over;
  under.rows.assign(kHeight, std::vector<GifPixelType>(kWidth));
  for (std::size_t top = 0; top < under.rows.size(); ++top)
    for (std::size_t x = 0; x < kWidth; ++x) under.rows[top][x] = static_cast<GifPixelType>((x / 7 + top / 3) % 16);
  over.left = 200;
  over.top = 90;
  over.rows.assign(150, std::vector<GifPixelType>(250));
  // Index 0 is the transparent one, so where x + top is a multiple of 5 the first image shows
  // through: a fifth of the pixels depend on both images.
  for (std::size_t top = 0; top < over.rows.size(); ++top)
    for (std::size_t x = 0; x < over.rows[top].size(); ++x) over.rows[top][x] = static_cast<GifPixelType>((x + top) % 5);
  over.transparent = 0;
  return test::ImagesGif(kWidth, kHeight, {under, over});
}

struct Format {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Format> Formats() {
  const test::RgbPicture picture = Picture(kWidth, kHeight);
  return {
      {"JPEG", Jpeg(1, false)},
      {"JPEG upside down", Jpeg(3, false)},
      {"JPEG turned", Jpeg(6, false)},
      {"JPEG turned the other way, progressive", Jpeg(8, true)},
      {"PNG", Png(false)},
      {"PNG Adam7", Png(true)},
      {"GIF interlaced at an offset", Gif()},
      {"GIF of two images in one frame", ComposedGif()},
      {"WebP lossless", test::EncodeLossless(kWidth, kHeight, Rgba(picture))},
      {"TIFF turned", test::EncodeTiff(picture, 5, 7)},
      {"JPEG XL", test::EncodeJxl(picture, 1)},
  };
}

CropChoice Placed(CropPlacement placement) { return {placement, {}}; }

// Any failing step gives an empty result, so a caller must check one side before comparing two:
// two failures would be equal. The clock is fixed because two documents made at different moments
// could otherwise differ in their dates.
std::vector<std::uint8_t> Document(const std::vector<std::uint8_t>& bytes, const ConversionChoice& choice, bool keep) {
  CConversionState state;
  state.KeepPicture(keep);
  CMemoryBlock file;
  if (!state.Create() || !state.LoadPictureBytes(bytes, choice) ||
      !state.BuildDrawingFile("Streamed", file, CFixedClock(1718000000)))
    return {};
  return {file.Data(), file.Data() + file.Size()};
}

TEST(StreamedLoad, MakesTheDocumentOfTheKeptPictureForEveryFormatAndCrop) {
  // The box ends at column 331 and row 217, inside both the upright 613 by 409 picture and the 409
  // by 613 one a quarter turn makes.
  const ConversionChoice choices[] = {{}, {Placed(CropPlacement::kTop), false}, {Placed(CropPlacement::kFit), false},
                                      {{CropPlacement::kBox, {31, 17, 300, 200}}, false},
                                      {Placed(CropPlacement::kAttention), false}, {{}, true}};
  for (const Format& format : Formats()) {
    ASSERT_FALSE(format.bytes.empty()) << format.name;
    for (const ConversionChoice& choice : choices) {
      SCOPED_TRACE(testing::Message() << format.name << ", crop " << static_cast<int>(choice.crop.placement)
                                      << (choice.dither ? ", dithered" : ""));
      const std::vector<std::uint8_t> streamed = Document(format.bytes, choice, false);
      // This check covers the kept side too, since an empty document cannot equal one with bytes.
      ASSERT_FALSE(streamed.empty());
      EXPECT_EQ(streamed, Document(format.bytes, choice, true));
    }
  }
}

TEST(StreamedLoad, AFailedDecodeLeavesThePreviousPicture) {
  CConversionState state;
  ASSERT_TRUE(state.Create());
  const std::vector<std::uint8_t> whole = Png(false);
  ASSERT_TRUE(state.LoadPictureBytes(whole));
  CMemoryBlock before;
  ASSERT_TRUE(state.BuildDrawingFile("Kept", before, CFixedClock(1718000000)));
  // The cut file differs from the loaded PNG in format and orientation, so rows of it that reached
  // the state would change the second document.
  std::vector<std::uint8_t> cut = Jpeg(6, false);
  cut.resize(cut.size() * 2 / 3);
  EXPECT_EQ(state.LoadPictureBytes(cut).kind(), StatusKind::kTruncated);
  CMemoryBlock after;
  // Name and clock are those of the first document, which leaves the picture as the only thing
  // that could make the bytes differ.
  ASSERT_TRUE(state.BuildDrawingFile("Kept", after, CFixedClock(1718000000)));
  EXPECT_EQ(std::vector<std::uint8_t>(before.Data(), before.Data() + before.Size()),
            std::vector<std::uint8_t>(after.Data(), after.Data() + after.Size()));
}

}  // namespace
}  // namespace tavrel
