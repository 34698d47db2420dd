// What the user chooses for the handheld: crop placements, a box, fit,
// attention and dithering. Each crop choice is checked against the plain
// conversion of a picture cut out (or placed on a canvas) beforehand, byte
// for byte, both for a picture in memory and for an EXIF-rotated JPEG,
// whose preview is made while it is decoded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "palm/clock.h"
#include "palm/document_reader.h"
#include "pipeline/conversion_state.h"
#include "tests/image/picture_encoders.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Name and clock are fixed here because both go into the document. Two states that hold the same
// pixels and palette then give equal bytes, so the tests can compare whole files instead of single
// pixels.
Bytes DocumentOf(const CConversionState& state) {
  CMemoryBlock file;
  EXPECT_TRUE(state.BuildDrawingFile("picture", file, CFixedClock(3'000'000'000u)));
  return Bytes(file.Data(), file.Data() + file.Size());
}

// Each call converts in a state of its own, so nothing an earlier load left behind can reach the
// result. The default choice is the plain conversion that the tests use as their reference.
Bytes Convert(const CPixelImage& picture, const ConversionChoice& choice = {}) {
  CConversionState state;
  EXPECT_TRUE(state.Create());
  const Status loaded = state.LoadImage(picture, choice);
  EXPECT_TRUE(loaded) << loaded.reason();
  return DocumentOf(state);
}

// The counterpart of Convert for an encoded file: the picture goes through the decoder inside the
// state and is not handed over as finished pixels.
Bytes ConvertBytes(const Bytes& file, const ConversionChoice& choice = {}) {
  CConversionState state;
  EXPECT_TRUE(state.Create());
  const Status loaded = state.LoadPictureBytes(file, choice);
  EXPECT_TRUE(loaded) << loaded.reason();
  return DocumentOf(state);
}

// The upright box of `picture` as a picture of its own.
void CutOut(const CPixelImage& picture, const PixelRect& box, CPixelImage& out) {
  test::MakeImage(out, box.width, box.height, [&](std::int32_t x, std::int32_t top) {
    // The box counts its rows from the top while GetPixel counts from the bottom, hence the flip.
    // In a picture 480 high, the first row of a box at y 51 is read from row 480 - 1 - 51 = 428.
    return picture.GetPixel(box.x + x, picture.height - 1 - (box.y + top));
  });
}

// `picture` on a white canvas, its top-left corner at (x, y).
void OnCanvas(const CPixelImage& picture, std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
              CPixelImage& out) {
  test::MakeImage(out, width, height, [&](std::int32_t cx, std::int32_t top) -> std::uint32_t {
    // Canvas coordinates become picture coordinates, and whatever falls outside the picture is
    // white. With a 600 wide picture at x 214, column 213 gives -1 and column 814 gives 600, both
    // white, while 214 to 813 show the picture.
    const std::int32_t px = cx - x, pt = top - y;
    if (px < 0 || pt < 0 || px >= picture.width || pt >= picture.height) return 0xFFFFFF;
    return picture.GetPixel(px, picture.height - 1 - pt);
  });
}

// `image` as an 8-bit RGB PNG.
Bytes PngOf(const CPixelImage& image) {
  test::PngOptions options;
  options.colorType = PNG_COLOR_TYPE_RGB;
  std::vector<std::vector<std::uint8_t>> rows;
  const test::RgbPicture picture = test::FromImage(image);
  // The rows are handed to the encoder in order, each one the slice from 3 * top * width up to the
  // start of the next. The cast to size_t comes before the multiplication, so the offset is not
  // computed in 32 bits.
  for (std::int32_t top = 0; top < image.height; ++top)
    rows.emplace_back(picture.rgb.begin() + 3 * std::size_t(top) * image.width,
                      picture.rgb.begin() + 3 * std::size_t(top + 1) * image.width);
  return test::EncodePng(image.width, image.height, options, rows);
}

// The box stays all zero, since these placements are given by name alone.
CropChoice Placed(CropPlacement placement) { return {placement, {}}; }
CropChoice Box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { return {CropPlacement::kBox, {x, y, w, h}}; }

// A crop choice and the picture it must convert like.
struct Equivalence {
  const char* what;
  std::int32_t width, height;  // of the upright picture
  CropChoice choice;
  // Fills its second argument with the picture that the usual rule, without any crop choice, must
  // convert to the same bytes. It works on the upright picture, so the in-memory test and the JPEG
  // test can share it.
  std::function<void(const CPixelImage&, CPixelImage&)> reference;
};

std::vector<Equivalence> Equivalences() {
  // The expected sizes follow from the 8:7 shape of the preview. A crop 800 wide is 800 * 7 / 8 =
  // 700 high. Fitting 600 x 900 needs a canvas 900 * 8 / 7 = 1028.6, so 1029, wide, and the margin
  // (1029 - 600) / 2 = 214.5 is cut to 214. Fitting 900 x 301 gives 787.5, so 788, high and a
  // margin of 243. The first box is not 8:7 itself, so the usual rule still has to find its part
  // inside it.
  return {
      {"box", 640, 480, Box(37, 51, 300, 410), [](const auto& p, auto& out) { CutOut(p, {37, 51, 300, 410}, out); }},
      {"box of exactly 8:7", 640, 480, Box(5, 300, 160, 140),
       [](const auto& p, auto& out) { CutOut(p, {5, 300, 160, 140}, out); }},
      {"top of a tall picture", 800, 1200, Placed(CropPlacement::kTop),
       [](const auto& p, auto& out) { CutOut(p, {0, 0, 800, 700}, out); }},
      {"left of a wide picture", 1200, 700, Placed(CropPlacement::kLeft),
       [](const auto& p, auto& out) { CutOut(p, {0, 0, 800, 700}, out); }},
      {"fit of a tall picture", 600, 900, Placed(CropPlacement::kFit),
       [](const auto& p, auto& out) { OnCanvas(p, 1029, 900, 214, 0, out); }},
      {"fit of a wide picture", 900, 301, Placed(CropPlacement::kFit),
       [](const auto& p, auto& out) { OnCanvas(p, 900, 788, 0, 243, out); }},
  };
}

TEST(CropChoice, EachChoiceConvertsAsThePictureCutOutBeforehand) {
  for (const Equivalence& e : Equivalences()) {
    SCOPED_TRACE(e.what);
    CPixelImage picture, reference;
    test::MakeImage(picture, e.width, e.height, test::ScrambledColor);
    e.reference(picture, reference);
    // Equality to the byte is meant: a crop choice may not shift the sampling by even a fraction
    // of a pixel against the picture cut beforehand.
    EXPECT_EQ(Convert(picture, {e.choice, false}), Convert(reference));
  }
}

TEST(CropChoice, AnExifRotatedJpegIsCutUpright) {
  for (const Equivalence& e : Equivalences()) {
    SCOPED_TRACE(e.what);
    // Stored on its side: orientation 6 turns it a quarter clockwise to stand upright.
    test::RgbPicture stored = test::MakeRgb(e.height, e.width, [](std::int32_t x, std::int32_t y) {
      // Colours change mostly in steps of 8 pixels, and the three channels follow x, y and x + y.
      // A wrong turn or a mirrored picture therefore gives a different document.
      return ((x / 8) * 37 % 256) << 16 | ((y / 8) * 59 % 256) << 8 | ((x + y) / 8 * 11 % 256);
    });
    test::JpegOptions options;
    options.app1 = test::ExifWithOrientation(6, false);
    const Bytes jpeg = test::EncodeJpeg(stored, options);
    // The reference is cut from the decoded JPEG, not from the stored colours: JPEG is lossy, so
    // the colours put in are not exactly those that come out.
    Result<CPictureFile> file = DecodePictureBytes(jpeg);
    CPixelImage upright, reference;
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->RenderToImage(upright));
    // Shows that the orientation was applied. For the 640 x 480 case the file is stored 480 wide,
    // so an unturned picture would stop here rather than fail later as a puzzling difference in
    // bytes.
    ASSERT_EQ(upright.width, e.width);
    e.reference(upright, reference);
    EXPECT_EQ(ConvertBytes(jpeg, {e.choice, false}), Convert(reference));
  }
}

TEST(CropChoice, TheUsualRuleIsTheDefaultAndEveryOtherChoiceDiffers) {
  CPixelImage picture;
  test::MakeImage(picture, 900, 1100, test::ScrambledColor);
  // At 900 x 1100 the 8:7 crop spans the full width and is about 787 rows high, so it has room to
  // move up and down but none sideways.
  const Bytes usual = Convert(picture);
  EXPECT_EQ(Convert(picture, {Placed(CropPlacement::kCentre), false}), usual);
  // Along the side the crop spans whole, left and right are the centre.
  EXPECT_EQ(Convert(picture, {Placed(CropPlacement::kLeft), false}), usual);
  for (CropPlacement other : {CropPlacement::kTop, CropPlacement::kBottom, CropPlacement::kFit})
    EXPECT_NE(Convert(picture, {Placed(other), false}), usual) << static_cast<int>(other);
  // The default crop with dithering switched on: the second member of the choice alone must change
  // the document.
  EXPECT_NE(Convert(picture, {{}, true}), usual);
}

// The cut is told as the box --crop X,Y,W,H takes: typed back, it makes the
// very same document. Told as the 8:7 crop inside it, a 54 x 48 crop typed
// back gave a 54 x 47 one, a box of 935 x 819 was told 935 x 818 a row
// lower, and a picture one pixel high was told "crop 0,1 1x0".
TEST(CropChoice, TheCutIsToldAsTheBoxThatMakesIt) {
  struct Case {
    std::int32_t width, height;
    CropChoice choice;
    const char* told;
  };
  // The told numbers can be worked out by hand. For 3024 x 4032 the crop is 3024 * 7 / 8 = 2646
  // high, so the bottom one starts at 4032 - 2646 = 1386. For 1200 x 700 it is 700 * 8 / 7 = 800
  // wide, so the right one starts at 400.
  const Case cases[] = {
      {3024, 4032, Placed(CropPlacement::kTop), "crop 0,0,3024,2646"},
      {3024, 4032, Placed(CropPlacement::kCentre), "crop 0,0,3024,4032"},  // the 8:7 part is found within
      {3024, 4032, Placed(CropPlacement::kBottom), "crop 0,1386,3024,2646"},
      {1200, 700, Placed(CropPlacement::kRight), "crop 400,0,800,700"},
      {1200, 700, Placed(CropPlacement::kTop), "crop 0,0,1200,700"},  // along the side it spans, the centre
      {64, 48, Placed(CropPlacement::kCentre), "crop 0,0,64,48"},
      {640, 480, Box(10, 20, 301, 200), "crop 10,20,301,200"},
      {1200, 1000, Box(133, 41, 935, 819), "crop 133,41,935,819"},
      {1, 1, Placed(CropPlacement::kCentre), "crop 0,0,1,1"},
      {200, 1, Placed(CropPlacement::kCentre), "crop 0,0,200,1"},
      {600, 900, Placed(CropPlacement::kFit), "fit 1029x900, picture at 214,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    CPixelImage picture;
    test::MakeImage(picture, c.width, c.height, test::ScrambledColor);
    CConversionState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(state.LoadImage(picture, {c.choice, false}));
    EXPECT_EQ(state.CutDescription(), c.told) << c.width << " x " << c.height;
    PixelRect told{};
    // Four numbers are read only from a text that begins with "crop". A "fit ..." text already
    // fails at its first letter, so sscanf returns 0 and the round trip is skipped.
    if (std::sscanf(state.CutDescription().c_str(), "crop %d,%d,%d,%d", &told.x, &told.y, &told.width,
                    &told.height) != 4)
      continue;  // a fitted picture is no box
    // The round trip: the box read back from the text is loaded as a box choice and must give the
    // document that the original choice gave.
    EXPECT_EQ(Convert(picture, {{CropPlacement::kBox, told}, false}), DocumentOf(state));
  }
}

TEST(CropChoice, ABoxOutsideThePictureFailsAndKeepsThePictureBefore) {
  CPixelImage first, second;
  test::MakeImage(first, 300, 200, test::ScrambledColor);
  test::MakeImage(second, 640, 480, test::ScrambledColor);
  CConversionState state;
  ASSERT_TRUE(state.Create());
  ASSERT_TRUE(state.LoadImage(first));
  const Bytes before = DocumentOf(state);
  // Boxes that miss by as little as one pixel: 600 + 41 = 641 columns of 640, and 470 + 11 = 481
  // rows of 480. A negative corner and an empty width must fail too. In the last box x + width is
  // 4,000,000,000, more than a 32-bit int holds, so a check that simply adds them in 32 bits would
  // not do.
  for (const CropChoice& box : {Box(600, 0, 41, 41), Box(0, 0, 641, 10), Box(-1, 0, 10, 10), Box(0, 0, 0, 10),
                                Box(0, 470, 10, 11), Box(2'000'000'000, 0, 2'000'000'000, 10)}) {
    const Status loaded = state.LoadImage(second, {box, false});
    EXPECT_EQ(loaded.kind(), StatusKind::kFailed);
    EXPECT_NE(loaded.reason().find("outside the 640 x 480 picture"), std::string::npos) << loaded.reason();
  }
  // After all the refused loads the state must still hold the first picture, not a half-replaced
  // one.
  EXPECT_EQ(DocumentOf(state), before);
  // From a file, the box is checked before the picture is decoded.
  CPixelImage small;
  test::MakeImage(small, 64, 48, test::ScrambledColor);
  const Bytes png = PngOf(small);
  // The box is one column too wide for the 64 x 48 picture. Here the whole message is compared, so
  // a change to its wording has to be made here as well.
  EXPECT_EQ(state.LoadPictureBytes(png, {Box(0, 0, 65, 48), false}).reason(),
            "the crop box 0,0 65x48 reaches outside the 64 x 48 picture");
}

TEST(CropChoice, AKeptPictureIsCutAnewAsALoadWithTheChoiceWouldCutIt) {
  CPixelImage picture;
  test::MakeImage(picture, 700, 900, test::ScrambledColor);
  const Bytes png = PngOf(picture);
  CConversionState window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(window.Rechoose({}).kind(), StatusKind::kFailed);  // nothing kept yet
  // Keeping is switched on before the load, so that the picture being loaded is the one kept for
  // Rechoose.
  window.KeepPicture(true);
  ASSERT_TRUE(window.LoadPictureBytes(png));
  // The choices run one after another on the same state, so each must start from the kept picture
  // and not from the cut before it. A fit made from the 320 x 280 box would not match a fresh
  // load. The last, default choice must lead back to the usual crop.
  for (const ConversionChoice& choice : {ConversionChoice{Box(100, 200, 320, 280), false},
                                         ConversionChoice{Placed(CropPlacement::kFit), true},
                                         ConversionChoice{Placed(CropPlacement::kAttention), false},
                                         ConversionChoice{}}) {
    ASSERT_TRUE(window.Rechoose(choice));
    EXPECT_TRUE(window.Choice() == choice);
    EXPECT_EQ(DocumentOf(window), ConvertBytes(png, choice)) << static_cast<int>(choice.crop.placement);
  }
  const Bytes before = DocumentOf(window);
  // 600 + 101 = 701 is one column beyond the 700 of the picture. The refused choice must leave the
  // document of the last good one.
  EXPECT_EQ(window.Rechoose({Box(600, 0, 101, 10), false}).kind(), StatusKind::kFailed);
  EXPECT_EQ(DocumentOf(window), before);
  // The size reported is that of the whole kept picture, whatever cut was chosen last.
  EXPECT_EQ(window.PictureWidth(), 700);
  EXPECT_EQ(window.PictureHeight(), 900);
}

// Flat grey with a square of busy blocks: where the attention crop must go.
void PictureWithDetailAt(CPixelImage& picture, std::int32_t width, std::int32_t height, const PixelRect& detail) {
  test::MakeImage(picture, width, height, [&](std::int32_t x, std::int32_t top) -> std::uint32_t {
    // The right and bottom edges are exclusive, so exactly detail.width x detail.height pixels are
    // busy. Dividing by 12 makes blocks of one colour, which keep some contrast when the picture
    // is scaled down, where single-pixel noise would average towards grey.
    const bool inside = x >= detail.x && top >= detail.y && x < detail.x + detail.width && top < detail.y + detail.height;
    return inside ? test::ScrambledColor(x / 12, top / 12) : 0x9A9A9Au;
  });
}

bool Covers(const PixelRect& crop, const PixelRect& detail) {
  // Edges that coincide count as covered, since both rectangles end just before x + width and y +
  // height.
  return crop.x <= detail.x && crop.y <= detail.y && crop.x + crop.width >= detail.x + detail.width &&
         crop.y + crop.height >= detail.y + detail.height;
}

TEST(AttentionCrop, TheCropCoversTheDetailedRegion) {
  struct Case {
    const char* where;
    std::int32_t width, height;
    PixelRect detail;
  };
  // Each detail lies where the centre crop would lose at least part of it, so a crop that ignores
  // the content fails. For 1500 x 2000 the centre crop covers about rows 344 to 1656, while the
  // details start at row 50 and end at row 1950. For 2000 x 1000 it covers about columns 429 to
  // 1571, while the details end at 280 or start at 1650.
  const Case cases[] = {
      {"top", 1500, 2000, {500, 50, 450, 350}},
      {"bottom", 1500, 2000, {100, 1650, 600, 300}},
      {"left", 2000, 1000, {30, 250, 250, 450}},
      {"right", 2000, 1000, {1650, 150, 300, 600}},
      {"small picture, top", 120, 400, {10, 5, 100, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    CPixelImage picture;
    PictureWithDetailAt(picture, c.width, c.height, c.detail);
    CConversionState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(state.LoadImage(picture, {Placed(CropPlacement::kAttention), false}));
    EXPECT_TRUE(Covers(state.UprightCut(), c.detail)) << state.CutDescription();
    // The same through the decoder's rows, as a file.
    const Bytes png = PngOf(picture);
    CConversionState fromFile;
    ASSERT_TRUE(fromFile.Create());
    ASSERT_TRUE(fromFile.LoadPictureBytes(png, {Placed(CropPlacement::kAttention), false}));
    // Both ways of loading must settle on the same crop, and the documents show it to the byte.
    EXPECT_EQ(DocumentOf(fromFile), DocumentOf(state));
  }
}

TEST(AttentionCrop, NothingOfInterestOrAllOfItInTheMiddleIsTheCentreCrop) {
  CPixelImage flat, middle;
  test::MakeImage(flat, 1500, 2500, [](std::int32_t, std::int32_t) { return 0x336699u; });
  // The detail is centred on (750, 1250), the middle of the picture, and lies well inside the
  // centre crop, about rows 594 to 1906. There is nothing to gain by moving the crop, so it must
  // stay exactly where the usual rule puts it.
  PictureWithDetailAt(middle, 1500, 2500, {500, 1000, 500, 500});
  for (const CPixelImage* picture : {&flat, &middle})
    EXPECT_EQ(Convert(*picture, {Placed(CropPlacement::kAttention), false}), Convert(*picture));
}

// ---- dithering --------------------------------------------------------------

struct FloatImage {
  std::int32_t width, height;
  std::vector<double> values;  // 3 per pixel, rows top first
  // Three values per pixel: in an image 160 wide, channel 1 at x 2, row 1 is value 3 * (160 + 2) +
  // 1 = 487. Nothing checks the range, so callers must keep x and top inside the image.
  double& At(std::int32_t x, std::int32_t top, int c) { return values[3 * (std::size_t(top) * width + x) + c]; }
};

FloatImage ToFloat(const CPixelImage& image) {
  FloatImage out{image.width, image.height, std::vector<double>(3 * std::size_t(image.width) * image.height)};
  // Channel c is byte c of the pixel counted from the lowest, and the rows are flipped to run from
  // the top.
  for (std::int32_t top = 0; top < image.height; ++top)
    for (std::int32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) out.At(x, top, c) = (image.GetPixel(x, image.height - 1 - top) >> (8 * c)) & 0xFF;
  return out;
}

// A Gaussian blur of sigma 1 (5 taps), the edges repeated: roughly what
// the eye does at the handheld's pixel size.
FloatImage Blurred(FloatImage image) {
  // The taps add up to 1, so a flat area keeps its value and the blur does not change the overall
  // brightness.
  const double taps[5] = {0.0545, 0.2442, 0.4026, 0.2442, 0.0545};
  // The first pass blurs along the rows, the second down the columns, which together make the
  // two-dimensional blur. Each pass writes to a copy, because writing in place would feed already
  // blurred neighbours into the next sums.
  for (int pass = 0; pass < 2; ++pass) {
    FloatImage out = image;
    for (std::int32_t top = 0; top < image.height; ++top)
      for (std::int32_t x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (int k = -2; k <= 2; ++k) {
            const std::int32_t sx = pass == 0 ? std::clamp(x + k, 0, image.width - 1) : x;
            const std::int32_t st = pass == 1 ? std::clamp(top + k, 0, image.height - 1) : top;
            sum += taps[k + 2] * image.At(sx, st, c);
          }
          out.At(x, top, c) = sum;
        }
    image = out;
  }
  return image;
}

// The mean runs over all pixels and channels. Both images must have the same size, since the loop
// is bounded by the first one alone, and they must not be empty, or the division is 0 by 0.
double MeanAbsoluteError(FloatImage a, FloatImage b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i) sum += std::abs(a.values[i] - b.values[i]);
  return sum / static_cast<double>(a.values.size());
}

Bytes RecordBytes(const Bytes& file, std::size_t record) {
  DocumentContents contents;
  EXPECT_TRUE(ReadDrawingDocument(file, contents));
  // The at() throws for a record the document does not have, which fails the test instead of
  // reading past the list.
  const RecordInfo& info = contents.records.at(record);
  return Bytes(file.begin() + info.offset, file.begin() + info.offset + info.size);
}

TEST(Dithering, ASmoothGradientComesOutCloserAndThePaletteStaysTheSame) {
  // 160 x 140: the box filter keeps it (nearly) as it is.
  CPixelImage gradient;
  // Red runs from 0 to 255 over x 0 to 159, green from 0 to 255 over the 140 rows, and blue only
  // from 96 to 135. That is far more shades than a palette can hold, so without dithering visible
  // steps remain.
  test::MakeImage(gradient, kPreviewWidth, kPreviewHeight, [](std::int32_t x, std::int32_t top) {
    return std::uint32_t(x * 255 / 159) << 16 | std::uint32_t(top * 255 / 139) << 8 | std::uint32_t(96 + x / 4);
  });
  CConversionState plain, dithered;
  ASSERT_TRUE(plain.Create() && dithered.Create());
  ASSERT_TRUE(plain.LoadImage(gradient));
  ASSERT_TRUE(dithered.LoadImage(gradient, {{}, true}));
  // The target is blurred like the two previews, so the softening by the blur itself does not
  // count as an error of either.
  const FloatImage target = Blurred(ToFloat(gradient));
  const double plainError = MeanAbsoluteError(Blurred(ToFloat(plain.Preview())), target);
  const double ditheredError = MeanAbsoluteError(Blurred(ToFloat(dithered.Preview())), target);
  // Dithering has to take away at least a quarter of the error: if the plain preview is off by 4.0
  // on average, the dithered one may be off by 3.0 at most.
  EXPECT_LE(ditheredError, 0.75 * plainError) << "plain " << plainError << ", dithered " << ditheredError;

  const Bytes plainFile = DocumentOf(plain), ditheredFile = DocumentOf(dithered);
  EXPECT_EQ(RecordBytes(ditheredFile, 3), RecordBytes(plainFile, 3));  // the colour table
  EXPECT_NE(RecordBytes(ditheredFile, 4), RecordBytes(plainFile, 4));  // the picture
  EXPECT_NE(RecordBytes(ditheredFile, 1), RecordBytes(plainFile, 1));  // the thumbnails
}

}  // namespace
}  // namespace tavrel
