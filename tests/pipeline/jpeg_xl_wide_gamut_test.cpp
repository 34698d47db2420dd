// Lossy JPEG XL files whose colours are an ICC profile libjxl cannot
// express as a colour space of its own (Adobe RGB, ProPhoto, a grey gamma
// curve). libjxl hands their pixels out as floats of linear sRGB; the
// previews must be those floats put on the sRGB curve before anything is
// rounded, as this test does itself in double precision. The files are
// made by libjxl's own encoder, cjxl, from PNG files carrying the profiles.

#include <gtest/gtest.h>

#include <jxl/decode.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/pipeline/color_test_support.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::RgbPicture;

constexpr std::int32_t kWidth = 480, kHeight = 420;  // three picture pixels to a preview pixel

// Dark gradients: the first ten percent of every channel, across, with a
// little colour down the picture, where the steps of linear light are
// widest.
RgbPicture DarkGradient() {
  return test::MakeRgb(kWidth, kHeight, [](std::int32_t x, std::int32_t y) {
    const auto level = static_cast<std::uint32_t>(x * 26 / kWidth);
    const std::uint32_t tint = static_cast<std::uint32_t>(y * 6 / kHeight);
    return (level + tint) << 16 | level << 8 | level;
  });
}

std::vector<std::uint8_t> RgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<std::uint8_t> profile = test::SavedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

std::vector<std::uint8_t> GreyProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  std::vector<std::uint8_t> profile = test::SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return profile;
}

// `picture` tagged with `profile` as cjxl makes lossy JPEG XL of it
// (libjxl's own colour space, distance 1); of its red channel alone with
// `grey`.
std::vector<std::uint8_t> EncodeLossyJxl(const RgbPicture& picture, const std::vector<std::uint8_t>& profile, bool grey) {
  test::PngOptions options;
  options.colorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y)
    for (std::int32_t x = 0; x < picture.width; ++x)
      for (int c = 0; c < (grey ? 1 : 3); ++c) rows[y].push_back(picture.rgb[3 * (std::size_t(y) * picture.width + x) + c]);
  const test::CTempFolder folder;
  test::WriteFileBytes(folder / "tagged.png", test::EncodePng(picture.width, picture.height, options, rows, profile));
  const test::CommandResult result = test::RunCommand("cjxl -d 1 " + test::ShellQuoted(folder / "tagged.png") + " " +
                                                      test::ShellQuoted(folder / "lossy.jxl") + " 2>&1");
  if (result.exitCode != 0) throw std::runtime_error("cjxl: " + result.output);
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(folder / "lossy.jxl");
  test::SaveFuzzSeed(bytes);
  return bytes;
}

// What libjxl decodes, by default, as floats: whether the file's colours
// were an encoded colour space, and the pixels put on the sRGB curve in
// double precision and rounded, as red, green, blue.
struct FloatDecoding {
  bool encodedColors = true;
  RgbPicture srgb;
};

double SrgbCurve(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

FloatDecoding DecodeAsFloats(const std::vector<std::uint8_t>& bytes) {
  FloatDecoding result;
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
  JxlBasicInfo info{};
  std::vector<float> pixels;
  const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
  for (JxlDecoderStatus status; (status = JxlDecoderProcessInput(decoder)) != JXL_DEC_FULL_IMAGE;) {
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(decoder, &info);
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding colors;
      result.encodedColors = JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                                 &colors) == JXL_DEC_SUCCESS;
      JxlColorEncoding data;
      if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) != JXL_DEC_SUCCESS ||
          data.transfer_function != JXL_TRANSFER_FUNCTION_LINEAR)
        throw std::runtime_error("libjxl does not give linear light");
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      pixels.resize(3 * std::size_t{info.xsize} * info.ysize);
      JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size() * sizeof(float));
    } else {
      throw std::runtime_error("libjxl cannot decode");
    }
  }
  JxlDecoderDestroy(decoder);
  result.srgb = {static_cast<std::int32_t>(info.xsize), static_cast<std::int32_t>(info.ysize), {}};
  for (float linear : pixels) result.srgb.rgb.push_back(static_cast<std::uint8_t>(std::lround(255 * SrgbCurve(linear))));
  return result;
}

TEST(JpegXlWideGamut, LinearLightIsPutOnTheSrgbCurveBeforeItIsRounded) {
  if (!test::HaveProgram("cjxl")) GTEST_SKIP() << "cjxl (libjxl-tools) not installed";
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0}, d50 = {0.3457, 0.3585, 1.0};
  const struct {
    const char* name;
    std::vector<std::uint8_t> profile;
    bool grey;
  } cases[] = {
      {"Adobe RGB", RgbProfile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256), false},
      {"ProPhoto", RgbProfile(d50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8), false},
      {"grey of gamma 1.8", GreyProfile(1.8), true},
  };
  const RgbPicture picture = DarkGradient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> jxl = EncodeLossyJxl(picture, c.profile, c.grey);
    const FloatDecoding floats = DecodeAsFloats(jxl);
    ASSERT_FALSE(floats.encodedColors) << "libjxl expresses this profile itself: the case shows nothing";
    const std::vector<std::uint8_t> expected = test::PreviewBeforePalette(test::EncodeTiff(floats.srgb, 1, 16));
    const std::vector<std::uint8_t> actual = test::PreviewBeforePalette(jxl);
    ASSERT_EQ(actual.size(), expected.size());
    int largest = 0;
    double total = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
      const int difference = std::abs(actual[i] - expected[i]);
      largest = std::max(largest, difference);
      total += difference;
    }
    // libjxl's own curve, in single precision, may round a level the other way.
    EXPECT_LE(largest, 1);
    EXPECT_LT(total / static_cast<double>(actual.size()), 0.1);
  }
}

}  // namespace
}  // namespace tavrel
