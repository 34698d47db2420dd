#include "image/decoders/picture_decoder.h"

#include <algorithm>

#include "image/memory.h"

namespace tavrel {

namespace {

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

Status CheckPictureSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return Status::Empty("picture is empty: " + SizeText(width, height));
  // The sides are tested before the product, which therefore stays within 10^12 and cannot
  // overflow; 20000 x 10000 is exactly the pixel limit and passes.
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    return Status::TooLarge("picture too large: " + SizeText(width, height) + " (the limit is " +
                            std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels and " +
                            std::to_string(kMaxPictureSide) + " pixels a side)");
  return Status::Ok();
}

std::size_t CPictureDecoder::WorkingBytesBeside(const CPictureSink& sink) const {
  // The default holds even under a tighter limit: the decoders' own counts
  // leave out their libraries' tables and row buffers, which a limit cut to
  // their count would refuse. The budget judged their counts already.
  const std::size_t imageBytes = static_cast<std::size_t>(std::max(RowStride(24, sink.Width()), 0)) *
                                 static_cast<std::size_t>(std::max(sink.Height(), 0));
  return std::max(kMaxDecodeBytes - std::min(imageBytes, kMaxDecodeBytes), m_workingLimit);
}

Status CPictureDecoder::Decode(CPixelImage& image) {
  CImageSink sink(image);
  return Draw(sink);
}

void FillWhite(std::uint8_t* pixels, std::size_t count) { FillBytes(pixels, 0xFF, 3 * count); }

void FillWhite(CPixelImage& image) {
  // The filler bytes at the row ends may be white too: nothing reads them.
  FillBytes(image.Pixels(), 0xFF, static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height));
}

void CPictureDecoder::SetIccProfile(std::span<const std::uint8_t> profile, ColorSamples samples) {
  m_color.iccProfile.assign(profile.begin(), profile.end());
  m_color.samples = samples;
}

void CPictureDecoder::SetNclxColor(const NclxColor& nclx) { m_color.nclx = nclx; }

const CColorConversion* CPictureDecoder::CmykConversion() const {
  const bool cmyk = m_colorConversion && m_colorConversion->Converts() &&
                    (m_colorConversion->Samples() == ColorSamples::kCmyk ||
                     m_colorConversion->Samples() == ColorSamples::kInvertedCmyk);
  return cmyk ? m_colorConversion : nullptr;
}

}  // namespace tavrel
