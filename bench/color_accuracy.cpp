// tavrel-color-accuracy: how far the usual colour conversion (on the
// 160 x 140 preview, after scaling) is from converting every pixel before
// scaling (--colour exact), on photo-like pictures read as wide-gamut ones,
// and what each costs. Prints the README's table as Markdown.
//
// The pictures are the benchmarks' synthetic photo (bench/synthetic_photo.h)
// and pictures made from it, their pixels read as Display P3, Adobe RGB or
// ProPhoto by the profile each is tagged with. For each: the largest
// difference of a preview channel between the two ways, the share of
// preview pixels with a channel more than 2 levels off, the mean CIEDE2000
// of each preview once reduced to its palette against the exact preview
// before the palette (the exact one's is the palette's own error), and the
// whole load of a JPEG (quality 90) of it both ways, median of 5 runs.

#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/jpeg_encoder.h"
#include "bench/synthetic_photo.h"
#include "color/octree.h"
#include "image/color_profile.h"
#include "image/resample.h"
#include "pipeline/conversion_state.h"
#include "tests/support/color_profiles.h"

namespace tavrel::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A phone's 12 megapixels: boxes of about 19 x 19 pixels.
constexpr std::int32_t kWidth = 4032, kHeight = 3024;

// What the picture looks like, row by row, red first.
using RowMaker = std::function<void(std::int32_t top, std::uint8_t* rgb)>;

void Photo(std::int32_t top, std::uint8_t* rgb) { SyntheticPhotoRow(1, kWidth, kHeight, top, rgb); }

// The photo with its colours 2.5 times as far from grey: flowers, signs,
// clothes, a sunset, the kind of picture a wide gamut is for.
void SaturatedPhoto(std::int32_t top, std::uint8_t* rgb) {
  Photo(top, rgb);
  for (std::int32_t x = 0; x < kWidth; ++x) {
    std::uint8_t* p = rgb + 3 * x;
    const double grey = (p[0] + p[1] + p[2]) / 3.0;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(grey + 2.5 * (p[c] - grey), 0.0, 255.0));
  }
}

// Fine saturated texture (fabric, foliage against sky): neighbouring
// pixels of strongly different saturated colours, their light from the photo.
void SaturatedTexture(std::int32_t top, std::uint8_t* rgb) {
  Photo(top, rgb);
  for (std::int32_t x = 0; x < kWidth; ++x) {
    std::uint8_t* p = rgb + 3 * x;
    const int light = (p[0] + p[1] + p[2]) / 3;
    const int hue = (x + top / 2) % 3;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(c == hue ? std::min(255, 60 + light) : light / 8);
  }
}

// Saturated areas and their hard edges (signs, flowers, a painted wall):
// the photo's light on patches of one of six strong colours each, the
// patches' edges crossing the boxes at every angle.
void SaturatedEdges(std::int32_t top, std::uint8_t* rgb) {
  Photo(top, rgb);
  constexpr std::uint8_t kColors[6][3] = {{235, 20, 20}, {20, 200, 40}, {30, 40, 230},
                                           {240, 210, 10}, {200, 20, 200}, {10, 200, 220}};
  for (std::int32_t x = 0; x < kWidth; ++x) {
    std::uint8_t* p = rgb + 3 * x;
    const double shade = (p[0] + p[1] + p[2]) / (3.0 * 160);
    const std::int32_t patch = ((x * 5 + top * 3) / 211 + (x * 2 - top * 7) / 337) % 6;
    const std::uint8_t* color = kColors[(patch + 6) % 6];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255.0, color[c] * shade));
  }
}

// The worst this program knows: pixels that alternate between two
// saturated colours, red and green, as fine stripes and grass in a
// resized picture can.
void RedGreenCheckerboard(std::int32_t top, std::uint8_t* rgb) {
  for (std::int32_t x = 0; x < kWidth; ++x) {
    const bool red = (x + top) % 2 == 0;
    rgb[3 * x] = red ? 250 : 10;
    rgb[3 * x + 1] = red ? 10 : 250;
    rgb[3 * x + 2] = 10;
  }
}

struct Picture {
  const char* name;
  RowMaker rows;
};

struct Profile {
  const char* name;
  Bytes bytes;
};

// The whole picture as a 24-bit image, bottom-up, blue first.
void MakeImage(const RowMaker& rows, CPixelImage& image) {
  if (!image.Create(kWidth, kHeight)) std::abort();
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(kWidth));
  for (std::int32_t top = 0; top < kHeight; ++top) {
    rows(top, rgb.data());
    std::uint8_t* row = image.Row(kHeight - 1 - top);
    for (std::int32_t x = 0; x < kWidth; ++x) {
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
}

// The preview of `image` with its colours converted after scaling, or
// before when `exact`.
void MakePreview(const CPixelImage& image, const CColorConversion& conversion, bool exact, CPixelImage& preview) {
  if (!preview.Create(kPreviewWidth, kPreviewHeight)) std::abort();
  const auto draw = [&](CPictureSink& sink) {
    if (!exact) {
      PutImage(image, sink);
      return Status::Ok();
    }
    CSrgbSink converting(sink, conversion);
    PutImage(image, converting);
    return Status::Ok();
  };
  if (!StreamPreview(kWidth, kHeight, CropChoice{}, draw, preview)) std::abort();
  if (!exact) conversion.ConvertImage(preview);
}

void Copy(const CPixelImage& image, CPixelImage& copy) {
  if (!copy.Create(image.width, image.height)) std::abort();
  std::copy(image.Pixels(), image.Pixels() + static_cast<std::size_t>(image.Stride()) * image.height, copy.Pixels());
}

// Each pixel of a preview (blue first) as CIE Lab.
std::vector<cmsCIELab> ToLab(const CPixelImage& image) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_BGR_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<cmsCIELab> out(static_cast<std::size_t>(image.width) * image.height);
  for (std::int32_t y = 0; y < image.height; ++y)
    cmsDoTransform(toLab, image.Row(y), &out[static_cast<std::size_t>(y) * image.width], static_cast<cmsUInt32Number>(image.width));
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return out;
}

double MeanDeltaE(const std::vector<cmsCIELab>& a, const std::vector<cmsCIELab>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
  return sum / static_cast<double>(a.size());
}

struct Difference {
  int largest = 0;
  double shareAbove2 = 0;  // of the pixels, with a channel more than 2 levels off
};

Difference Compare(const CPixelImage& a, const CPixelImage& b) {
  Difference difference;
  std::size_t above = 0;
  for (std::int32_t y = 0; y < a.height; ++y)
    for (std::int32_t x = 0; x < a.width; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.Row(y)[3 * x + c] - b.Row(y)[3 * x + c]));
      difference.largest = std::max(difference.largest, worst);
      above += worst > 2;
    }
  difference.shareAbove2 = 100.0 * static_cast<double>(above) / (static_cast<double>(a.width) * a.height);
  return difference;
}

// The median time of five whole loads of `jpeg`, in milliseconds.
double LoadMilliseconds(const Bytes& jpeg, ColorAccuracy color) {
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    CConversionState state;
    if (!state.Create()) std::abort();
    ConversionChoice choice;
    choice.color = color;
    const auto start = std::chrono::steady_clock::now();
    if (!state.LoadPictureBytes(jpeg, choice)) std::abort();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Measure(const Picture& picture, const Profile& profile) {
  PictureColor color;
  color.iccProfile = profile.bytes;
  const CColorConversion conversion = CColorConversion::Plan(color);
  if (!conversion.ConvertsDrawnPixels()) std::abort();
  CPixelImage image, fast, exact, fastReduced, exactReduced;
  MakeImage(picture.rows, image);
  MakePreview(image, conversion, false, fast);
  MakePreview(image, conversion, true, exact);
  const Difference difference = Compare(fast, exact);
  Copy(fast, fastReduced);
  Copy(exact, exactReduced);
  if (!QuantizePreview(fastReduced) || !QuantizePreview(exactReduced)) std::abort();
  const std::vector<cmsCIELab> truth = ToLab(exact);
  const double paletteOwn = MeanDeltaE(ToLab(exactReduced), truth);
  const double fastTotal = MeanDeltaE(ToLab(fastReduced), truth);

  const Bytes jpeg = EncodeJpeg(
      kWidth, kHeight, 3, JCS_RGB, [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 90, TRUE); },
      [&](std::int32_t top, std::uint8_t* row) { picture.rows(top, row); }, profile.bytes);
  std::printf("| %s | %s | %d | %.1f %% | %.2f / %.2f (+%.2f) | %.0f / %.0f |\n", picture.name, profile.name,
              difference.largest, difference.shareAbove2, paletteOwn, fastTotal, fastTotal - paletteOwn,
              LoadMilliseconds(jpeg, ColorAccuracy::kFast), LoadMilliseconds(jpeg, ColorAccuracy::kExact));
  std::fflush(stdout);
}

}  // namespace
}  // namespace tavrel::bench

int main() {
  using namespace tavrel::bench;
  const Picture pictures[] = {
      {"photo", Photo},
      {"photo, colours x 2.5", SaturatedPhoto},
      {"saturated areas and edges", SaturatedEdges},
      {"fine saturated texture", SaturatedTexture},
      {"red and green checkerboard", RedGreenCheckerboard},
  };
  const Profile profiles[] = {
      {"Display P3", tavrel::test::DisplayP3Profile()},
      {"Adobe RGB", tavrel::test::AdobeRgbProfile()},
      {"ProPhoto", tavrel::test::ProPhotoProfile()},
  };
  std::printf("| picture, 12 MP | profile | largest difference (levels) | pixels more than 2 levels off | "
              "mean \u0394E2000 after the palette, exact / fast | load, fast / exact (ms) |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  for (const Picture& picture : pictures)
    for (const Profile& profile : profiles) Measure(picture, profile);
  return 0;
}
