#include <gif_lib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "tests/image/draw_check.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// One case of the GIF suite: "<name>.conf", an ini file.
struct GifCase {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string Get(const std::string& section, const std::string& key) const {
    auto s = sections.find(section);
    if (s == sections.end()) return "";
    auto k = s->second.find(key);
    return k == s->second.end() ? "" : k->second;
  }
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

GifCase ReadCase(const std::filesystem::path& path) {
  GifCase result;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      result.sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
  }
  return result;
}

// The expected pixels of a frame section, blended onto white.
RgbPicture ExpectedFrame(const GifCase& gifCase, const std::string& frame) {
  const std::string image = gifCase.Get(frame, "image");
  if (!image.empty()) return ReadPngReference(CorpusPath("gifsuite/" + image));
  const std::vector<std::uint8_t> rgba = ReadFileBytes(CorpusPath("gifsuite/" + gifCase.Get(frame, "pixels")));
  return FromRgba(std::stoi(gifCase.Get("config", "width")), std::stoi(gifCase.Get("config", "height")), rgba);
}

// The first image of a GIF alone on a white screen, as giflib's own reader
// (DGifSlurp) gives it: the oracle where the suite's first frame is more.
RgbPicture FirstImageBySlurp(const std::filesystem::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) throw std::runtime_error("giflib cannot read it");
  RgbPicture picture = MakeRgb(gif->SWidth, gif->SHeight, [](int, int) { return 0xFFFFFFu; });
  const SavedImage& image = gif->SavedImages[0];
  const ColorMapObject* colors = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &control);
  for (int y = 0; y < image.ImageDesc.Height; ++y)
    for (int x = 0; x < image.ImageDesc.Width; ++x) {
      const int sx = image.ImageDesc.Left + x, sy = image.ImageDesc.Top + y;
      const int index = image.RasterBits[y * image.ImageDesc.Width + x];
      if (sx >= picture.width || sy >= picture.height || index == control.TransparentColor) continue;
      std::uint8_t* p = &picture.rgb[3 * (static_cast<std::size_t>(sy) * picture.width + sx)];
      p[0] = colors->Colors[index].Red;
      p[1] = colors->Colors[index].Green;
      p[2] = colors->Colors[index].Blue;
    }
  DGifCloseFile(gif, &error);
  return picture;
}

// Cases where this program departs from the suite on purpose.
enum class Departure {
  // A plain-text extension, for which the suite has no frame: its image is
  // drawn, the text is not.
  kImageWithoutText,
  // Images that each fill the screen, without delays and without a looping
  // extension: the suite combines those of images-overlap (the last shows)
  // but shows those of gif87a-animation, of the same kind, each as a frame.
  // The bytes cannot tell the two apart: here both are a sequence, the
  // first image shows, as in giflib's and Pillow's reading.
  kFirstOfImagesFillingTheScreen,
  // The first LZW code is wider than a colour index can be.
  kUnsupported,
  // No image at all: there is nothing to convert.
  kCorrupt,
};
const std::map<std::string, Departure> kDepartures = {
    {"plain-text", Departure::kImageWithoutText},
    {"images-overlap", Departure::kFirstOfImagesFillingTheScreen},
    {"max-codes", Departure::kUnsupported},
    {"no-data", Departure::kCorrupt},
};

TEST(GifSuite, FirstFrameOfEveryCaseOrACleanRefusal) {
  TAVREL_REQUIRE_CORPUS("gifsuite/TESTS");
  std::ifstream list(CorpusPath("gifsuite/TESTS"));
  std::string name;
  int drawn = 0;
  while (std::getline(list, name)) {
    name = Trim(name);
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    const GifCase gifCase = ReadCase(CorpusPath("gifsuite/" + name + ".conf"));
    const std::filesystem::path input = CorpusPath("gifsuite/" + gifCase.Get("config", "input"));
    const LoadResult result = LoadPath(input);
    const auto found = kDepartures.find(name);
    const std::string frames = gifCase.Get("config", "frames");
    const std::optional<Departure> departure =
        found == kDepartures.end() ? std::nullopt : std::optional<Departure>(found->second);
    if (departure == Departure::kUnsupported) {
      EXPECT_EQ(result.kind, StatusKind::kUnsupported) << result.error;
    } else if (departure == Departure::kCorrupt) {
      EXPECT_EQ(result.kind, StatusKind::kCorrupt) << result.error;
    } else if (departure == Departure::kImageWithoutText || departure == Departure::kFirstOfImagesFillingTheScreen) {
      ASSERT_TRUE(result.rendered) << result.error;
      EXPECT_TRUE(SamePixels(result.picture, FirstImageBySlurp(input)));
    } else if (frames.empty()) {
      EXPECT_FALSE(result.rendered) << "an invalid GIF was drawn";
      EXPECT_FALSE(result.error.empty());
    } else {
      ASSERT_TRUE(result.rendered) << result.error;
      EXPECT_TRUE(SamePixels(result.picture, ExpectedFrame(gifCase, frames.substr(0, frames.find(',')))));
    }
    drawn += result.rendered;
  }
  EXPECT_GT(drawn, 60);
}

TEST(GifDecoder, AnInterlacedImageLandsRowByRowAtItsPlace) {
  // Ten rows of three pixels, each row its own grey, at (2, 1) on a 6 x 12 screen.
  std::vector<std::vector<GifPixelType>> rows;
  for (int y = 0; y < 10; ++y) rows.push_back(std::vector<GifPixelType>(3, static_cast<GifPixelType>(y + 1)));
  const LoadResult result = LoadBytes(OneImageGif(6, 12, 2, 1, true, rows));
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_TRUE(SamePixels(result.picture, MakeRgb(6, 12, [](int x, int y) {
                return x >= 2 && x < 5 && y >= 1 && y < 11 ? 0x111111u * static_cast<std::uint32_t>(y) : 0xFFFFFFu;
              })));
}

TEST(GifDecoder, AScreenOfZeroSizeTakesTheFirstImagesSize) {
  const std::vector<std::vector<GifPixelType>> rows = {{1, 2}, {3, 4}, {5, 6}};
  const LoadResult result = LoadBytes(OneImageGif(0, 0, 7, 9, false, rows));
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_TRUE(SamePixels(result.picture, MakeRgb(2, 3, [](int x, int y) { return 0x111111u * (2 * y + x + 1); })));
}

// A width x height image of indices 1..15 in diagonal stripes.
GifImage PatternImage(int left, int top, int width, int height, bool interlaced, int transparent = -1, int delay = 0) {
  GifImage image{left, top, {}, interlaced, transparent, DISPOSAL_UNSPECIFIED, delay};
  for (int y = 0; y < height; ++y) {
    image.rows.emplace_back();
    for (int x = 0; x < width; ++x) image.rows.back().push_back(static_cast<GifPixelType>(1 + (x * 5 + y * 3) % 15));
  }
  return image;
}

// The images up to the first with a delay, or up to one that fills the
// screen with no transparent colour, drawn in turn on a white screen,
// clipped, their transparent pixels leaving what is below.
RgbPicture Composed(int screenWidth, int screenHeight, const std::vector<GifImage>& images) {
  RgbPicture screen = MakeRgb(screenWidth, screenHeight, [](int, int) { return 0xFFFFFFu; });
  for (const GifImage& image : images) {
    const bool fillsScreen = image.left == 0 && image.top == 0 && static_cast<int>(image.rows.size()) >= screenHeight &&
                             static_cast<int>(image.rows[0].size()) >= screenWidth && image.transparent < 0;
    if (fillsScreen && &image != &images.front()) break;
    for (int row = 0; row < static_cast<int>(image.rows.size()); ++row)
      for (int column = 0; column < static_cast<int>(image.rows[row].size()); ++column) {
        const int x = image.left + column, y = image.top + row, index = image.rows[row][column];
        if (x >= screenWidth || y >= screenHeight || index == image.transparent) continue;
        std::fill_n(&screen.rgb[3 * (static_cast<std::size_t>(y) * screenWidth + x)], 3, static_cast<std::uint8_t>(17 * index));
      }
    if (image.delay > 0) break;
  }
  return screen;
}

TEST(GifDecoder, DrawPutsEachScreenPixelOnce) {
  struct Case {
    const char* name;
    int screenWidth, screenHeight;
    std::vector<GifImage> images;
  };
  const Case cases[] = {
      {"interlaced, the whole screen", 7, 19, {PatternImage(0, 0, 7, 19, true)}},
      {"smaller, at an offset", 12, 9, {PatternImage(3, 2, 5, 4, false)}},
      {"interlaced, at an offset", 12, 21, {PatternImage(4, 3, 6, 13, true)}},
      {"clipped right and below", 8, 6, {PatternImage(5, 3, 7, 9, false)}},
      {"interlaced, clipped below", 8, 6, {PatternImage(2, 1, 4, 11, true)}},
      {"beside the screen", 8, 6, {PatternImage(9, 2, 3, 3, false)}},
      {"transparent pixels", 9, 7, {PatternImage(1, 1, 7, 5, false, 4)}},
      {"transparent pixels, interlaced", 9, 12, {PatternImage(0, 2, 9, 10, true, 7)}},
      {"a frame of two images", 10, 8, {PatternImage(0, 0, 6, 5, false), PatternImage(3, 2, 7, 6, true, 9)}},
      {"a delayed first image before another", 10, 8, {PatternImage(1, 1, 6, 5, false, -1, 10), PatternImage(0, 0, 10, 8, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbPicture picture;
    const Status decoded = DecodeCheckingDraw(ImagesGif(c.screenWidth, c.screenHeight, c.images), picture);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    EXPECT_TRUE(SamePixels(picture, Composed(c.screenWidth, c.screenHeight, c.images)));
  }
}

// A width x height image of one colour index but for its top-left pixel, of
// index 15 (which `transparent` may name).
GifImage SolidImage(int left, int top, int width, int height, GifPixelType index, int transparent = -1) {
  GifImage image{left, top, std::vector<std::vector<GifPixelType>>(height, std::vector<GifPixelType>(width, index))};
  image.rows[0][0] = 15;
  image.transparent = transparent;
  return image;
}

TEST(GifDecoder, ImagesThatEachFillTheScreenAreASequenceOfWhichTheFirstShows) {
  struct Case {
    const char* name;
    std::vector<GifImage> images;
  };
  // On a 6 x 4 screen, without graphic controls unless a transparent colour is given.
  const Case cases[] = {
      {"four images filling the screen", {SolidImage(0, 0, 6, 4, 3), SolidImage(0, 0, 6, 4, 6), SolidImage(0, 0, 6, 4, 9),
                                          SolidImage(0, 0, 6, 4, 12)}},
      {"a small image, then one filling the screen", {SolidImage(1, 1, 3, 2, 3), SolidImage(0, 0, 6, 4, 6)}},
      {"two halves, then one filling the screen",
       {SolidImage(0, 0, 3, 4, 3), SolidImage(3, 0, 3, 4, 6), SolidImage(0, 0, 6, 4, 9)}},
      {"one filling the screen with a transparent pixel", {SolidImage(0, 0, 6, 4, 3), SolidImage(0, 0, 6, 4, 6, 15)}},
      {"one larger than the screen", {SolidImage(0, 0, 6, 4, 3), SolidImage(0, 0, 8, 5, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbPicture picture;
    const Status decoded = DecodeCheckingDraw(ImagesGif(6, 4, c.images), picture);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    EXPECT_TRUE(SamePixels(picture, Composed(6, 4, c.images)));
  }
}

TEST(GifSuite, EveryDrawnCaseIsPutOncePixelByPixel) {
  TAVREL_REQUIRE_CORPUS("gifsuite/TESTS");
  for (const auto& entry : std::filesystem::directory_iterator(CorpusPath("gifsuite"))) {
    if (entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(entry.path().filename().string());
    RgbPicture picture;
    // Some of the suite's files are broken on purpose: those that decode are held to Draw.
    static_cast<void>(DecodeCheckingDraw(ReadFileBytes(entry.path()), picture));
  }
}

}  // namespace
}  // namespace tavrel::test
