// Pictures that carry a colour profile against the same pictures converted
// to sRGB by Pillow's ImageCms (Little CMS, as the core uses): previews
// within 2 levels. Profiles that are sRGB in effect and broken profiles
// leave the document byte for byte as the untagged picture's.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/color_profile.h"
#include "image/memory.h"
#include "image/picture_file.h"
#include "image/resample.h"
#include "palm/clock.h"
#include "pipeline/conversion_state.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/pipeline/color_test_support.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::PreviewBeforePalette;
using test::RgbPicture;

constexpr char kPython[] = "/usr/bin/python3";
constexpr std::int32_t kWidth = 480, kHeight = 420;  // three picture pixels to a preview pixel

// Every hue from grey to half saturated and from dark to bright, in smooth
// gradients with a fine texture, like an everyday photo. (Colours whose
// conversion takes a channel near 0, the edge of sRGB, convert less
// exactly from the preview's means than from the pixels they average:
// image/color_profile.h.)
RgbPicture PhotoLikePicture() {
  return test::MakeRgb(kWidth, kHeight, [](std::int32_t x, std::int32_t y) {
    const double hue = 6.0 * x / kWidth;
    const double value = 0.3 + 0.65 * y / kHeight;
    const double saturation = 0.5 * (0.5 + 0.5 * std::sin(y * 0.05));
    const double texture = 0.02 * std::sin(x * 0.9) * std::cos(y * 0.7);
    std::uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      const double distance = std::fabs(std::fmod(hue + 2.0 * c + 6.0, 6.0) - 3.0);
      const double chroma = saturation * (1.0 - std::clamp(distance - 1.0, 0.0, 1.0));
      const double level = std::clamp(value * (1.0 - chroma) + texture, 0.0, 1.0);
      rgb = rgb << 8 | static_cast<std::uint32_t>(std::lround(level * 255));
    }
    return rgb;
  });
}

// ---- profiles, made by Little CMS -----------------------------------------

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE kP3Primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};

enum class Curve { kSrgbParametric, kSrgbTable, kGamma18 };

// An RGB matrix-and-curves profile. The table curve has 30000 entries a
// channel: the profile then takes several JPEG segments.
std::vector<std::uint8_t> RgbProfile(const cmsCIExyYTRIPLE& primaries, Curve kind, const char* name) {
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = nullptr;
  if (kind == Curve::kGamma18) curve = cmsBuildGamma(nullptr, 1.8);
  if (kind == Curve::kSrgbParametric) curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  if (kind == Curve::kSrgbTable) {
    std::vector<cmsUInt16Number> table(30000);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double v = static_cast<double>(i) / (table.size() - 1);
      const double linear = v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      table[i] = static_cast<cmsUInt16Number>(std::lround(linear * 65535));
    }
    curve = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
  }
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", name);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  return test::SavedProfile(profile);
}

std::vector<std::uint8_t> DisplayP3() { return RgbProfile(kP3Primaries, Curve::kSrgbParametric, "Display P3"); }

// ---- the picture in each container ----------------------------------------

enum class Container { kPng, kJpeg, kWebp, kTiff };

std::vector<std::uint8_t> Encode(const RgbPicture& picture, Container container,
                                 const std::vector<std::uint8_t>& profile) {
  switch (container) {
    case Container::kPng: {
      test::PngOptions options;
      options.colorType = PNG_COLOR_TYPE_RGB;
      std::vector<std::vector<std::uint8_t>> rows;
      for (std::int32_t y = 0; y < picture.height; ++y)
        rows.emplace_back(picture.rgb.begin() + 3 * y * picture.width, picture.rgb.begin() + 3 * (y + 1) * picture.width);
      return test::EncodePng(picture.width, picture.height, options, rows, profile);
    }
    case Container::kJpeg: {
      test::JpegOptions options;
      options.iccProfile = profile;
      return test::EncodeJpeg(picture, options);
    }
    case Container::kWebp: {
      std::vector<std::uint8_t> rgba;
      for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
        rgba.insert(rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
      const std::vector<std::uint8_t> simple = test::EncodeLossless(picture.width, picture.height, rgba);
      return profile.empty() ? simple : test::WebpWithProfile(simple, picture.width, picture.height, profile);
    }
    case Container::kTiff:
      return test::EncodeTiff(picture, 1, 16, profile);
  }
  return {};
}

const char* ContainerName(Container container) {
  switch (container) {
    case Container::kPng: return "PNG";
    case Container::kJpeg: return "JPEG";
    case Container::kWebp: return "WebP";
    case Container::kTiff: return "TIFF";
  }
  return "";
}

// ---- loading ---------------------------------------------------------------

struct Loaded {
  std::vector<std::uint8_t> document;
  std::string warning;
};

Loaded Load(std::vector<std::uint8_t> bytes) {
  test::SaveFuzzSeed(bytes);
  CConversionState state;
  Loaded loaded;
  if (!state.Create() || !state.LoadPictureBytes(std::move(bytes))) {
    ADD_FAILURE() << "the picture did not load";
    return loaded;
  }
  CMemoryBlock file;
  EXPECT_TRUE(state.BuildDrawingFile("colours", file, CFixedClock(1'000'000'000)));
  loaded.document.assign(file.Data(), file.Data() + file.Size());
  loaded.warning = state.LoadWarning();
  return loaded;
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int largest = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// The picture in `tagged` converted to sRGB by Pillow's ImageCms, with the
// profile's own intent and black point compensation, as an untagged PNG.
std::vector<std::uint8_t> ConvertedByImageCms(const std::vector<std::uint8_t>& tagged) {
  const test::CTempFolder folder;
  test::WriteFileBytes(folder / "tagged", tagged);
  const std::string script =
      "import io, sys\n"
      "from PIL import Image, ImageChops, ImageCms\n"
      "im = Image.open(sys.argv[1])\n"
      "if im.mode == 'CMYK' and 'adobe' not in im.info:  # Pillow reads every CMYK JPEG as Adobe's\n"
      "    im = ImageChops.invert(im)\n"
      "profile = ImageCms.ImageCmsProfile(io.BytesIO(im.info['icc_profile']))\n"
      "intent = ImageCms.getDefaultIntent(profile)\n"
      "out = ImageCms.profileToProfile(im, profile, ImageCms.createProfile('sRGB'), renderingIntent=intent,\n"
      "    outputMode='RGB', flags=ImageCms.FLAGS['BLACKPOINTCOMPENSATION'])\n"
      "out.save(sys.argv[2])\n";
  test::WriteFileBytes(folder / "convert.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const test::CommandResult result =
      test::RunCommand(std::string(kPython) + " " + test::ShellQuoted(folder / "convert.py") + " " +
                       test::ShellQuoted(folder / "tagged") + " " + test::ShellQuoted(folder / "converted.png"));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return test::ReadFileBytes(folder / "converted.png");
}

bool HavePillow() {
  return test::RunCommand(std::string(kPython) + " -c 'from PIL import ImageCms'").exitCode == 0;
}

TEST(ColorManagement, TaggedPicturesMatchTheirConversionByLittleCms) {
  if (!HavePillow()) GTEST_SKIP() << "needs python3-pil";
  const RgbPicture picture = PhotoLikePicture();
  // (A JPEG's own noise, converted from the preview's means, can land a
  // level further; its profile is read in the tests below.)
  for (Container container : {Container::kPng, Container::kWebp, Container::kTiff}) {
    SCOPED_TRACE(ContainerName(container));
    const std::vector<std::uint8_t> tagged = Encode(picture, container, DisplayP3());
    const Loaded loaded = Load(tagged);
    EXPECT_EQ(loaded.warning, "");
    const std::vector<std::uint8_t> converted = PreviewBeforePalette(tagged);
    EXPECT_LE(LargestDifference(converted, PreviewBeforePalette(ConvertedByImageCms(tagged))), 2);
    // The profile was not ignored: Display P3 read as sRGB looks clearly duller.
    EXPECT_GE(LargestDifference(converted, PreviewBeforePalette(Encode(picture, container, {}))), 20);
    EXPECT_NE(loaded.document, Load(Encode(picture, container, {})).document);
  }
}

// A grey PNG whose profile's curve is gamma 1.8: each grey level looked up
// through the profile.
TEST(ColorManagement, GreyPicturesGoThroughTheirGreyProfile) {
  if (!HavePillow()) GTEST_SKIP() << "needs python3-pil";
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  const std::vector<std::uint8_t> profile = test::SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    rows.emplace_back();
    for (std::int32_t x = 0; x < kWidth; ++x) rows.back().push_back(static_cast<std::uint8_t>((x + y / 2) * 255 / (kWidth + kHeight / 2)));
  }
  test::PngOptions options;
  options.colorType = PNG_COLOR_TYPE_GRAY;
  const std::vector<std::uint8_t> tagged = test::EncodePng(kWidth, kHeight, options, rows, profile);
  EXPECT_EQ(Load(tagged).warning, "");
  const std::vector<std::uint8_t> converted = PreviewBeforePalette(tagged);
  EXPECT_LE(LargestDifference(converted, PreviewBeforePalette(ConvertedByImageCms(tagged))), 2);
  EXPECT_GE(LargestDifference(converted, PreviewBeforePalette(test::EncodePng(kWidth, kHeight, options, rows))), 10);
}

// Ink amounts 0xCCMMYYKK for an RGB colour: its complements, with half of
// their common part taken out as black.
std::uint32_t InksOf(std::uint32_t rgb) {
  const std::uint32_t c = 255 - (rgb >> 16), m = 255 - ((rgb >> 8) & 0xFF), ye = 255 - (rgb & 0xFF);
  const std::uint32_t k = std::min({c, m, ye}) / 2;
  return (c - k) << 24 | (m - k) << 16 | (ye - k) << 8 | k;
}

TEST(ColorManagement, CmykJpegGoesThroughItsProfile) {
  if (!HavePillow()) GTEST_SKIP() << "needs python3-pil";
  const RgbPicture picture = PhotoLikePicture();
  const auto inks = [&](std::int32_t x, std::int32_t y) { return InksOf(picture.At(x, y)); };
  for (bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "Adobe (inverted)" : "plain ink amounts");
    test::JpegOptions options;
    options.space = JCS_CMYK;
    options.adobeMarker = adobe;
    const std::vector<std::uint8_t> plain = test::EncodeJpeg(picture, options, inks);
    options.iccProfile = test::CmykProfile();
    const std::vector<std::uint8_t> tagged = test::EncodeJpeg(picture, options, inks);
    EXPECT_EQ(Load(tagged).warning, "");
    const std::vector<std::uint8_t> converted = PreviewBeforePalette(tagged);
    EXPECT_LE(LargestDifference(converted, PreviewBeforePalette(ConvertedByImageCms(tagged))), 2);
    EXPECT_GE(LargestDifference(converted, PreviewBeforePalette(plain)), 20);
  }
}

// The bytes of each tagged picture against those of the same picture untagged.
struct TaggedCase {
  const char* what;
  Container container;
  std::function<std::vector<std::uint8_t>(const RgbPicture&)> tagged;
  bool sameAsUntagged;
  bool warns;
};

std::vector<std::uint8_t> WithProfile(const RgbPicture& picture, Container container,
                                      const std::vector<std::uint8_t>& profile) {
  return Encode(picture, container, profile);
}

// A PNG whose iCCP chunk holds `stream` where the compressed profile goes.
std::vector<std::uint8_t> PngWithIccpStream(const RgbPicture& picture, const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> png = Encode(picture, Container::kPng, {});
  std::vector<std::uint8_t> data = {'x', 0, 0};
  data.insert(data.end(), stream.begin(), stream.end());
  const std::vector<std::uint8_t> chunk = test::PngChunk("iCCP", data);
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  return png;
}

std::vector<std::uint8_t> Garbage() { return std::vector<std::uint8_t>(300, 0x5A); }

std::vector<std::uint8_t> FirstHalf(std::vector<std::uint8_t> bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// A profile that turns every colour into one is broken, not a look.
std::vector<std::uint8_t> OneColorProfile(bool zeroColorants) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, zeroColorants ? 2.2 : 0.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &kSrgbPrimaries, curves);
  cmsFreeToneCurve(curve);
  const cmsCIEXYZ zero = {0, 0, 0};
  if (zeroColorants)
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
      cmsWriteTag(profile, tag, &zero);
  return test::SavedProfile(profile);
}

TEST(ColorManagement, ProfilesSrgbInEffectOrBrokenKeepTheUntaggedBytes) {
  const std::vector<std::uint8_t> lcmsSrgb = test::SavedProfile(cmsCreate_sRGBProfile());
  // Tabulated curves and quantised primaries: another sRGB, under another name.
  const std::vector<std::uint8_t> tabledSrgb = RgbProfile(kSrgbPrimaries, Curve::kSrgbTable, "Display P3");
  const std::vector<std::uint8_t> gammaNamedSrgb = RgbProfile(kSrgbPrimaries, Curve::kGamma18, "sRGB IEC61966-2.1");
  const auto tagged = [](Container container, std::vector<std::uint8_t> profile) {
    return [=](const RgbPicture& picture) { return WithProfile(picture, container, profile); };
  };
  const TaggedCase cases[] = {
      {"Little CMS's sRGB", Container::kPng, tagged(Container::kPng, lcmsSrgb), true, false},
      {"Little CMS's sRGB", Container::kJpeg, tagged(Container::kJpeg, lcmsSrgb), true, false},
      {"Little CMS's sRGB", Container::kWebp, tagged(Container::kWebp, lcmsSrgb), true, false},
      {"sRGB in tables, named Display P3, in several segments", Container::kJpeg,
       tagged(Container::kJpeg, tabledSrgb), true, false},
      {"sRGB in tables, named Display P3", Container::kPng, tagged(Container::kPng, tabledSrgb), true, false},
      {"gamma 1.8, named sRGB", Container::kPng, tagged(Container::kPng, gammaNamedSrgb), false, false},
      {"iCCP stream that does not inflate", Container::kPng,
       [](const RgbPicture& picture) { return PngWithIccpStream(picture, Garbage()); }, true, true},
      {"half a profile", Container::kJpeg, tagged(Container::kJpeg, FirstHalf(DisplayP3())), true, true},
      {"bytes that are no profile", Container::kJpeg, tagged(Container::kJpeg, Garbage()), true, true},
      {"bytes that are no profile", Container::kWebp, tagged(Container::kWebp, Garbage()), true, true},
      {"a CMYK profile on an RGB picture", Container::kJpeg, tagged(Container::kJpeg, test::CmykProfile()), true, true},
      {"colorants of zero", Container::kPng, tagged(Container::kPng, OneColorProfile(true)), true, true},
      {"curves of gamma 0", Container::kJpeg, tagged(Container::kJpeg, OneColorProfile(false)), true, true},
  };
  const RgbPicture picture = PhotoLikePicture();
  for (const TaggedCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + ContainerName(c.container));
    const Loaded untagged = Load(Encode(picture, c.container, {}));
    const Loaded loaded = Load(c.tagged(picture));
    EXPECT_EQ(loaded.document == untagged.document, c.sameAsUntagged);
    EXPECT_EQ(!loaded.warning.empty(), c.warns) << loaded.warning;
  }
}

// The warning says what the profile does to the colours.
TEST(ColorManagement, AProfileOfOneColorIsIgnoredForWhatItDoes) {
  cmsToneCurve* flat = cmsBuildGamma(nullptr, 0.0);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), flat);
  cmsFreeToneCurve(flat);
  const struct {
    const char* what;
    std::vector<std::uint8_t> profile;
    ColorSamples samples;
    std::string warning;
  } cases[] = {
      {"colorants of zero", OneColorProfile(true), ColorSamples::kRgb, "ICC profile that turns every colour black"},
      {"RGB curves of gamma 0", OneColorProfile(false), ColorSamples::kRgb, "ICC profile that turns every colour white"},
      {"a grey curve of gamma 0", test::SavedProfile(grey), ColorSamples::kGrey, "ICC profile that turns every colour white"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureColor color;
    color.iccProfile = c.profile;
    color.samples = c.samples;
    const CColorConversion conversion = CColorConversion::Plan(color);
    EXPECT_FALSE(conversion.Converts());
    EXPECT_EQ(conversion.Warning(), c.warning);
  }
}

// A CMYK TIFF with a CMYK profile against Little CMS's own tificc (the
// profile's intent, black point compensation) converting it to sRGB.
TEST(ColorManagement, CmykTiffGoesThroughItsProfile) {
  if (!test::HaveProgram("tificc")) GTEST_SKIP() << "tificc (liblcms2-utils) not installed";
  const RgbPicture picture = PhotoLikePicture();
  const auto inks = [&](std::int32_t x, std::int32_t y) { return InksOf(picture.At(x, y)); };
  const std::vector<std::uint8_t> tagged = test::EncodeCmykTiff(picture.width, picture.height, inks, test::CmykProfile());
  EXPECT_EQ(Load(tagged).warning, "");
  const test::CTempFolder folder;
  test::WriteFileBytes(folder / "cmyk.tif", tagged);
  const test::CommandResult converted = test::RunCommand("tificc -b -t0 " + test::ShellQuoted(folder / "cmyk.tif") + " " +
                                                         test::ShellQuoted(folder / "srgb.tif"));
  ASSERT_EQ(converted.exitCode, 0) << converted.output;
  const std::vector<std::uint8_t> preview = PreviewBeforePalette(tagged);
  EXPECT_LE(LargestDifference(preview, PreviewBeforePalette(test::ReadFileBytes(folder / "srgb.tif"))), 2);
  EXPECT_GE(LargestDifference(preview, PreviewBeforePalette(test::EncodeCmykTiff(picture.width, picture.height, inks))),
            20);
}

// JPEG XL and HEIF carry their colours in their own ways (an ICC profile,
// or H.273 code points in HEIF's nclx): each converts as the same pixels in
// a TIFF with the Display P3 profile do, which the test above holds to
// Little CMS's own conversion.
TEST(ColorManagement, JpegXlAndHeifColorsConvertAsTheProfileSays) {
  const RgbPicture picture = PhotoLikePicture();
  const std::vector<std::uint8_t> p3 = DisplayP3();
  const Loaded jxl = Load(test::EncodeJxl(picture, 1, {}, p3));
  EXPECT_EQ(jxl.warning, "");
  EXPECT_EQ(jxl.document, Load(Encode(picture, Container::kTiff, p3)).document) << "lossless JPEG XL with the profile";

  if (!test::HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) not installed";
  const struct {
    const char* what;
    test::HeifColor color;
  } heifCases[] = {
      {"HEIC with the profile", {p3, 0, 0}},
      {"HEIC with nclx: Display P3 primaries, the sRGB curve", {{}, 12, 13}},
  };
  for (const auto& c : heifCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> heif = test::EncodeHeif(picture, 1, 8, heif_compression_HEVC, c.color);
    // The same pixels as libheif's own tool decodes them, in a TIFF tagged Display P3.
    const test::CTempFolder folder;
    test::WriteFileBytes(folder / "tagged.heic", heif);
    ASSERT_EQ(test::RunCommand("heif-convert " + test::ShellQuoted(folder / "tagged.heic") + " " +
                               test::ShellQuoted(folder / "decoded.png"))
                  .exitCode,
              0);
    const std::vector<std::uint8_t> reference = Encode(test::ReadPngReference(folder / "decoded.png"), Container::kTiff, p3);
    EXPECT_EQ(Load(heif).warning, "");
    EXPECT_LE(LargestDifference(PreviewBeforePalette(heif), PreviewBeforePalette(reference)), c.color.profile.empty() ? 2 : 0);
  }
}

}  // namespace
}  // namespace tavrel
