// The fast paths of the conversion (box filter by column sums, vectorised
// palette scan) against the same steps written the plain way: every sample
// through GetPixel, every search entry by entry. Same pictures in, the same
// bytes out, on sizes that hit every edge: one pixel, a crop of height 0,
// single columns and rows, odd margins, boxes reaching past the picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/octree.h"
#include "color/system_palette.h"
#include "image/memory.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "palm/clock.h"
#include "palm/drawing_document.h"
#include "palm/palm_database.h"
#include "pipeline/conversion_state.h"
#include "pipeline/document_name.h"
#include "tests/image/picture_encoders.h"
#include "tests/support/reference_resample.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

struct Size {
  std::int32_t width, height;
};
constexpr Size kAwkwardSizes[] = {{1, 1}, {7, 1000}, {1000, 7}, {161, 141}, {1001, 1000}, {3000, 2000}};

// Smooth gradients with patches of noise: many colours, many close ones.
std::uint32_t PictureColor(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t top) {
  if ((x / 7 + top / 5) % 3 == 0) return test::ScrambledColor(x, top);
  const auto red = static_cast<std::uint32_t>(std::int64_t{x} * 255 / width);
  const auto green = static_cast<std::uint32_t>(std::int64_t{top} * 255 / height);
  const auto blue = static_cast<std::uint32_t>((x + top) & 0xFF);
  return red << 16 | green << 8 | blue;
}

void MakePicture(CPixelImage& picture, Size size) {
  test::MakeImage(picture, size.width, size.height,
                  [&](std::int32_t x, std::int32_t top) { return PictureColor(size.width, size.height, x, top); });
}

void CreateCanvas(CPixelImage& image, std::int32_t width, std::int32_t height) {
  ASSERT_TRUE(image.Create(width, height));
}

// ---- the plain way ---------------------------------------------------------

void PlainResample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  for (std::int32_t i = 0; i < dest.height; ++i) {
    for (std::int32_t j = 0; j < dest.width; ++j) {
      const std::uint32_t p = test::PlainBoxFilterPixel(source, crop, dest.width, dest.height, j, i);
      std::uint8_t* out = dest.Row(i) + 3 * j;
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(p >> (8 * c));
    }
  }
}

std::uint16_t PlainNearest(const CColorPalette& palette, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::int32_t best = 2147483647;
  std::uint16_t result = 0;
  for (unsigned i = 0; i < palette.EntryCount(); ++i) {
    std::uint8_t r, g, b;
    palette.GetEntry(static_cast<std::uint16_t>(i), r, g, b);
    const std::int32_t d = (red - r) * (red - r) + (green - g) * (green - g) + (blue - b) * (blue - b);
    if (d < best) {
      best = d;
      result = static_cast<std::uint16_t>(i);
    }
  }
  return result;
}

void PlainSnap(const CColorPalette& palette, CPixelImage& image) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint8_t* pixel = image.Row(y);
    for (std::int32_t x = 0; x < image.width; ++x, pixel += 3) {
      const std::uint16_t i = PlainNearest(palette, pixel[2], pixel[1], pixel[0]);
      palette.GetEntry(i, pixel[2], pixel[1], pixel[0]);
    }
  }
}

std::unique_ptr<CColorPalette> PlainQuantize(CPixelImage& preview) {
  COctreeQuantizer quantizer;
  quantizer.maximumColors = kAdaptivePaletteSize;
  for (std::int32_t y = 0; y < preview.height; ++y)
    for (std::int32_t x = 0; x < preview.width; ++x) {
      const std::uint32_t p = preview.GetPixel(x, y);
      quantizer.AddColor(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                         static_cast<std::uint8_t>(p));
    }
  auto palette = std::make_unique<CColorPalette>();
  EXPECT_TRUE(quantizer.GetPalette(*palette));
  PlainSnap(*palette, preview);
  return palette;
}

// The canvases and palette a load leaves behind.
struct Converted {
  CPixelImage preview, thumbnail;
  std::unique_ptr<CColorPalette> palette;
};

void ConvertPlainly(const CPixelImage& picture, Converted& out) {
  CreateCanvas(out.preview, kPreviewWidth, kPreviewHeight);
  CreateCanvas(out.thumbnail, kThumbnailSide, kThumbnailSide);
  PlainResample(picture, PreviewCrop(picture.width, picture.height), out.preview);
  PlainResample(out.preview, ThumbnailCrop(kPreviewWidth, kPreviewHeight), out.thumbnail);
  out.palette = PlainQuantize(out.preview);
  PlainSnap(SystemPalette(), out.thumbnail);
}

void ConvertFast(const CPixelImage& picture, Converted& out) {
  CreateCanvas(out.preview, kPreviewWidth, kPreviewHeight);
  CreateCanvas(out.thumbnail, kThumbnailSide, kThumbnailSide);
  ASSERT_TRUE(test::SumPreview(picture, out.preview));
  ASSERT_TRUE(MakeThumbnail(out.preview, out.thumbnail));
  out.palette = QuantizePreview(out.preview);
  ASSERT_TRUE(out.palette);
  SnapThumbnail(out.thumbnail);
}

// ---- comparing -------------------------------------------------------------

// Every pixel byte (not the row filler), with the first few differences named.
void ExpectSamePixels(const CPixelImage& got, const CPixelImage& want, const char* what) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int differences = 0;
  for (std::int32_t y = 0; y < want.height; ++y)
    for (std::int32_t x = 0; x < want.width; ++x)
      if (got.GetPixel(x, y) != want.GetPixel(x, y) && ++differences <= 3)
        ADD_FAILURE() << what << " pixel (" << x << ", " << y << ") is " << std::hex << got.GetPixel(x, y)
                      << ", the plain way gives " << want.GetPixel(x, y);
  EXPECT_EQ(differences, 0) << what;
}

void ExpectSamePalette(const CColorPalette& got, const CColorPalette& want) {
  ASSERT_EQ(got.EntryCount(), want.EntryCount());
  for (std::uint16_t i = 0; i < want.EntryCount(); ++i)
    ASSERT_EQ(test::EntryOf(got, i), test::EntryOf(want, i)) << "entry " << i;
}

TEST(ByteIdentity, LoadStepsMatchThePlainWayOnAwkwardSizes) {
  for (const Size size : kAwkwardSizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    CPixelImage picture;
    MakePicture(picture, size);
    Converted fast, plain;
    ConvertFast(picture, fast);
    ConvertPlainly(picture, plain);
    ExpectSamePixels(fast.preview, plain.preview, "preview");
    ExpectSamePixels(fast.thumbnail, plain.thumbnail, "thumbnail");
    ExpectSamePalette(*fast.palette, *plain.palette);
  }
}

TEST(ByteIdentity, BoxesOfMoreRowsThanSixteenBitSumsHoldMatchThePlainWay) {
  // Column sums are kept in 16 bits for boxes of up to 257 rows and in 32
  // bits beyond: a 40000-row crop into 140 rows takes boxes of 286, whose
  // sums of light colours pass 65535.
  CPixelImage tall;
  test::MakeImage(tall, 5, 40000, [](std::int32_t x, std::int32_t top) {
    return 0xE0E0E0u | (test::ScrambledColor(x, top) & 0x1F1F1Fu);
  });
  for (const CropRect crop : {CropRect{0, 0, 5, 40000}, CropRect{0, 0, 5, 140 * 257 - 1}, CropRect{-1, 3, 7, 39990}}) {
    SCOPED_TRACE(testing::Message() << "crop height " << crop.height);
    CPixelImage fast, summed, plain;
    CreateCanvas(fast, 4, kPreviewHeight);
    CreateCanvas(summed, 4, kPreviewHeight);
    CreateCanvas(plain, 4, kPreviewHeight);
    test::Resample(tall, crop, fast);
    ASSERT_TRUE(test::SumResample(tall, crop, summed));
    PlainResample(tall, crop, plain);
    ExpectSamePixels(fast, plain, "resampled");
    ExpectSamePixels(summed, plain, "summed");
  }
}

// A 24-bit bitmap file of the image: its bottom-up rows are already laid
// out as the file wants them, after a 40-byte info header.
std::vector<std::uint8_t> BitmapFile(const CPixelImage& image) {
  const std::size_t pixelBytes = static_cast<std::size_t>(image.Stride()) * image.height;
  const std::uint32_t fileSize = static_cast<std::uint32_t>(14 + 40 + pixelBytes);
  std::vector<std::uint8_t> file = {'B', 'M'};
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(fileSize, 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<std::uint32_t>(image.width), 4), put(static_cast<std::uint32_t>(image.height), 4);
  put(1, 2), put(24, 2);
  file.resize(54, 0);
  file.insert(file.end(), image.Pixels(), image.Pixels() + pixelBytes);
  return file;
}

// The drawing file as the save writes it, from canvases made the plain way,
// with every search of the records entry by entry.
std::vector<std::uint8_t> PlainDrawingFile(const Converted& plain, std::string_view nameField, const CClock& clock) {
  CScanInstructionLimit entryByEntry(ScanInstructions::kPlain);
  const std::string name = DocumentNameFromField(nameField);
  CDrawingDocument document;
  document.name = name;
  document.thumbnail = &plain.thumbnail;
  document.preview = &plain.preview;
  document.palette = plain.palette.get();
  CPalmDatabase database(clock);
  database.SetCreator(kDocumentCreator);
  database.SetType(kDocumentType);
  database.SetName(name.c_str());
  EXPECT_TRUE(document.AddRecords(database));
  std::vector<std::uint8_t> file(database.GetFileSize());
  database.WriteTo(file.data());
  return file;
}

TEST(ByteIdentity, DrawingFilesMatchThePlainWayOnAwkwardSizes) {
  // From a file on disk through the whole load and save, against the plain
  // steps on the same pixels (a 24-bit bitmap holds them exactly).
  const CFixedClock clock(1718000000);
  test::CTempFolder folder;
  for (const Size size : kAwkwardSizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    CPixelImage picture;
    MakePicture(picture, size);
    const auto path = folder / "picture.bmp";
    test::WriteFileBytes(path, BitmapFile(picture));

    CConversionState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(state.LoadPicture(path.string())) << "the bitmap does not load";
    CMemoryBlock fast;
    ASSERT_TRUE(state.BuildDrawingFile("Awkward size", fast, clock));

    Converted plain;
    ConvertPlainly(picture, plain);
    const std::vector<std::uint8_t> want = PlainDrawingFile(plain, "Awkward size", clock);
    ASSERT_EQ(fast.Size(), want.size());
    std::size_t firstDifference = 0;
    while (firstDifference < want.size() && fast.Data()[firstDifference] == want[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, want.size()) << "the files differ from byte " << firstDifference;
  }
}

// The state after a load, and the drawing file it writes.
struct Loaded {
  CConversionState state;
  std::vector<std::uint8_t> file;
};

void BuildFile(Loaded& loaded, const CClock& clock) {
  CMemoryBlock file;
  ASSERT_TRUE(loaded.state.BuildDrawingFile("Rows as drawn", file, clock));
  loaded.file.assign(file.Data(), file.Data() + file.Size());
}

TEST(ByteIdentity, PreviewMadeWhileAJpegIsDrawnMatchesTheOneMadeAfter) {
  // A JPEG load makes the preview from the rows as the decoder finishes
  // them, top row first, or bottom row first for a photo turned upside
  // down, and after the last row for one turned on its side. Each must give
  // what the preview made from the finished picture gives.
  const CFixedClock clock(1718000000);
  struct Case {
    Size size;
    int orientation;
    bool progressive;
  };
  const Case cases[] = {{{1, 1}, 1, false},      {{7, 1000}, 1, false},   {{1000, 7}, 3, false},
                        {{161, 141}, 2, true},   {{161, 141}, 4, false},  {{1001, 1000}, 1, true},
                        {{1001, 1000}, 3, false}, {{1001, 1000}, 6, false}, {{3000, 2000}, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << ", orientation " << c.orientation
                                    << (c.progressive ? ", progressive" : ""));
    CPixelImage source;
    MakePicture(source, c.size);
    test::JpegOptions options;
    options.progressive = c.progressive;
    if (c.orientation != 1) options.app1 = test::ExifWithOrientation(c.orientation, false);
    const std::vector<std::uint8_t> jpeg = test::EncodeJpeg(test::FromImage(source), options);

    Loaded whileDrawn, after;
    ASSERT_TRUE(whileDrawn.state.Create() && after.state.Create());
    ASSERT_TRUE(whileDrawn.state.LoadPictureBytes(jpeg));
    BuildFile(whileDrawn, clock);
    Result<CPictureFile> picture = DecodePictureBytes(jpeg);
    CPixelImage full;
    ASSERT_TRUE(picture.ok() && picture->RenderToImage(full).ok());
    ASSERT_TRUE(after.state.LoadImage(full));
    BuildFile(after, clock);

    ExpectSamePixels(whileDrawn.state.Preview(), after.state.Preview(), "preview");
    ExpectSamePixels(whileDrawn.state.Thumbnail(), after.state.Thumbnail(), "thumbnail");
    EXPECT_EQ(whileDrawn.file, after.file);
  }
}

TEST(ByteIdentity, AJpegDecodedInPartOrOnSeveralThreadsMakesTheDocumentOfTheWholePicture) {
  // A load decodes only the part of a JPEG its cut needs, and with a share
  // of the cores its lower rows on a thread of their own; the attention
  // crop and a fitted picture need all of it. Each cut must give the
  // document of the finished picture, whatever the threads.
  const CFixedClock clock(1718000000);
  struct Case {
    Size size;
    int orientation;
    int lumaColumns, lumaRows;
  };
  const Case cases[] = {{{1600, 1000}, 1, 2, 2}, {{1000, 1600}, 1, 2, 1}, {{1600, 1000}, 6, 2, 2},
                        {{1001, 1200}, 3, 1, 2}, {{1300, 900}, 8, 1, 1}};
  CropChoice box;
  box.placement = CropPlacement::kBox;
  box.box = {301, 123, 517, 433};
  const std::pair<const char*, CropChoice> crops[] = {
      {"centre", {}}, {"top", {CropPlacement::kTop, {}}}, {"right", {CropPlacement::kRight, {}}}, {"box", box},
      {"attention", {CropPlacement::kAttention, {}}}, {"fit", {CropPlacement::kFit, {}}}};
  for (const Case& c : cases) {
    CPixelImage source;
    MakePicture(source, c.size);
    test::JpegOptions options;
    options.lumaColumns = c.lumaColumns;
    options.lumaRows = c.lumaRows;
    if (c.orientation != 1) options.app1 = test::ExifWithOrientation(c.orientation, false);
    const std::vector<std::uint8_t> jpeg = test::EncodeJpeg(test::FromImage(source), options);
    Result<CPictureFile> picture = DecodePictureBytes(jpeg);
    CPixelImage full;
    ASSERT_TRUE(picture.ok() && picture->RenderToImage(full).ok());
    for (const auto& [name, crop] : crops) {
      SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << ", orientation " << c.orientation
                                      << ", " << name);
      ConversionChoice choice;
      choice.crop = crop;
      Loaded after;
      ASSERT_TRUE(after.state.Create() && after.state.LoadImage(full, choice));
      BuildFile(after, clock);
      for (const unsigned threads : {1u, 8u}) {
        const test::CWorkerBudgetScope workers(threads == 1 ? 0 : threads);
        Loaded whileDrawn;
        ASSERT_TRUE(whileDrawn.state.Create() && whileDrawn.state.LoadPictureBytes(jpeg, choice));
        BuildFile(whileDrawn, clock);
        EXPECT_EQ(whileDrawn.file, after.file) << threads << " threads";
      }
    }
  }
}

TEST(ByteIdentity, BoxFilterWithoutScratchMemoryGivesTheSamePreview) {
  // With no memory for its column sums the box filter reads sample by
  // sample; both ways must agree with each other and with the plain one.
  for (const Size size : {Size{161, 141}, Size{1001, 1000}, Size{7, 1000}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    CPixelImage picture, roomy, starved, plain;
    MakePicture(picture, size);
    CreateCanvas(roomy, kPreviewWidth, kPreviewHeight);
    CreateCanvas(starved, kPreviewWidth, kPreviewHeight);
    CreateCanvas(plain, kPreviewWidth, kPreviewHeight);
    test::MakePreview(picture, roomy);
    {
      CAllocationFailure noMemory(0);
      test::MakePreview(picture, starved);
    }
    PlainResample(picture, PreviewCrop(size.width, size.height), plain);
    ExpectSamePixels(roomy, plain, "preview");
    ExpectSamePixels(starved, plain, "preview without scratch memory");
  }
}

TEST(ByteIdentity, FindNearestMatchesTheEntryByEntrySearch) {
  // Palettes of every length around the vector width, with repeated colours
  // so that ties are common, and the system palette with its 26 blacks.
  std::mt19937 random(20240611);
  std::vector<std::unique_ptr<CColorPalette>> palettes;
  for (std::uint16_t count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 239, 240, 241, 256}) {
    auto palette = std::make_unique<CColorPalette>();
    ASSERT_TRUE(palette->Create(count));
    // Few distinct levels make many entries equally near.
    for (std::uint16_t i = 0; i < count; ++i)
      palette->SetEntry(i, static_cast<std::uint8_t>(random() % 4 * 85), static_cast<std::uint8_t>(random() % 4 * 85),
                        static_cast<std::uint8_t>(random() % 4 * 85));
    palettes.push_back(std::move(palette));
  }
  palettes.push_back(std::make_unique<CColorPalette>(kSystemPaletteEntries));

  // Every instruction level this processor has, each on the same colours.
  for (const ScanInstructions level : {ScanInstructions::kPlain, ScanInstructions::kSse2, ScanInstructions::kAvx2}) {
    CScanInstructionLimit limit(level);
    if (NearestScanInstructions() != level) continue;
    SCOPED_TRACE(testing::Message() << "instruction level " << static_cast<int>(level));
    std::mt19937 colors(7);
    for (const auto& palette : palettes) {
      int differences = 0;
      for (int n = 0; n < 4000; ++n) {
        // Half the colours on the palette's own levels, half anywhere.
        const auto pick = [&] {
          return static_cast<std::uint8_t>(n % 2 ? colors() % 256 : colors() % 7 * 255 / 6);
        };
        const std::uint8_t r = pick(), g = pick(), b = pick();
        const std::uint16_t got = palette->FindNearest(r, g, b);
        const std::uint16_t want = PlainNearest(*palette, r, g, b);
        if (got != want && ++differences <= 3)
          ADD_FAILURE() << palette->EntryCount() << " entries, colour " << int(r) << "," << int(g) << "," << int(b)
                        << ": " << got << ", the plain search gives " << want;
      }
      EXPECT_EQ(differences, 0) << palette->EntryCount() << " entries";
    }
  }
}

}  // namespace
}  // namespace tavrel
