/*
 * Reduces a picture to a grid of interest scores and slides a crop-sized window over it to find
 * where a crop should sit. AttentionCopySize gives the size of the small copy, and AttentionCrop
 * takes that copy with the centre crop and scales the crop down to it. A CInterestTable built once
 * from the copy then answers each window's sum, and the winning position is scaled back to the
 * full picture.
 */
#include "image/attention.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tavrel {

namespace {

// The weights add up to 256, so the shift keeps the result within 0 to 255.
std::int32_t Luminance(const std::uint8_t* pixel) { return (77 * pixel[2] + 150 * pixel[1] + 29 * pixel[0]) >> 8; }

std::uint32_t ColorInterest(const std::uint8_t* pixel) {
  const int blue = pixel[0], green = pixel[1], red = pixel[2];
  const int high = std::max({red, green, blue});
  const int low = std::min({red, green, blue});
  // A spread of 31 adds nothing and 32 adds 8. Red 200, green 140, blue 110 gives 90 / 4 = 22,
  // plus 48 for skin, 70 in all.
  std::uint32_t interest = high - low >= kSaturationFloor ? static_cast<std::uint32_t>(high - low) / 4 : 0;
  if (red > 95 && green > 40 && blue > 20 && high - low > 15 && red - green > 15 && red > blue) interest += kSkinInterest;
  return interest;
}

// The summed-area table of the interest map: entry (x, y) of the
// (width + 1) x (height + 1) table is the sum over columns < x, rows < y.
class CInterestTable {
 public:
  explicit CInterestTable(const CPixelImage& image)
      : m_width(image.width), m_sums(static_cast<std::size_t>(image.width + 1) * (image.height + 1), 0) {
    // Filled for the whole picture first, because the edge term also reads the row below.
    std::vector<std::int32_t> luminance(static_cast<std::size_t>(image.width) * image.height);
    for (std::int32_t y = 0; y < image.height; ++y)
      for (std::int32_t x = 0; x < image.width; ++x) luminance[Index(x, y)] = Luminance(image.Row(y) + 3 * x);
    const auto at = [&](std::int32_t x, std::int32_t y) {
      // Clamping repeats the border pixel as its own neighbour, so the picture's border does not
      // count as an edge.
      return luminance[Index(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1))];
    };
    for (std::int32_t y = 0; y < image.height; ++y) {
      std::uint64_t rowSum = 0;
      for (std::int32_t x = 0; x < image.width; ++x) {
        const std::int32_t edge = 4 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1);
        rowSum += static_cast<std::uint32_t>(std::abs(edge)) + ColorInterest(image.Row(y) + 3 * x);
        // Row 0 and column 0 stay zero, so windows touching the top or left need no special case.
        m_sums[Entry(x + 1, y + 1)] = m_sums[Entry(x + 1, y)] + rowSum;
      }
    }
  }

  // The interest of the w x h window at (x, y).
  std::uint64_t Window(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    // The unsigned difference may wrap midway; adding the last entry brings it back to the true
    // sum.
    return m_sums[Entry(x + w, y + h)] - m_sums[Entry(x, y + h)] - m_sums[Entry(x + w, y)] + m_sums[Entry(x, y)];
  }

 private:
  std::size_t Index(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(y) * m_width + x; }
  std::size_t Entry(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(y) * (m_width + 1) + x; }

  std::int32_t m_width;
  std::vector<std::uint64_t> m_sums;
};

// `value` of a `from`-long axis on a `to`-long one, rounded to nearest.
std::int64_t Rescaled(std::int64_t value, std::int64_t from, std::int64_t to) { return (value * to + from / 2) / from; }

}  // namespace

PixelSize AttentionCopySize(std::int32_t width, std::int32_t height) {
  const std::int64_t longer = std::max(width, height);
  if (longer <= kAttentionSide) return {std::max(width, 1), std::max(height, 1)};
  // 6000 x 4000 becomes 256 x 170, the division rounding down; the 1 keeps a very thin picture
  // from losing a side.
  return {static_cast<std::int32_t>(std::max<std::int64_t>(1, width * std::int64_t{kAttentionSide} / longer)),
          static_cast<std::int32_t>(std::max<std::int64_t>(1, height * std::int64_t{kAttentionSide} / longer))};
}

CropRect AttentionCrop(const CPixelImage& reduced, const PreviewCut& centre, std::int32_t width, std::int32_t height) {
  const CropRect& crop = centre.crop;
  if (!reduced.Pixels() || width < 1 || height < 1) return crop;
  const CInterestTable table(reduced);
  const std::int32_t rw = reduced.width, rh = reduced.height;
  // The crop's size on the reduced copy.
  const auto windowW = static_cast<std::int32_t>(std::clamp<std::int64_t>(Rescaled(crop.width, width, rw), 1, rw));
  // At least 1 and at most the copy's side, so the search below tries at least one position.
  const auto windowH = static_cast<std::int32_t>(std::clamp<std::int64_t>(Rescaled(crop.height, height, rh), 1, rh));
  // Twice the distance of a window's middle from the copy's, on both axes.
  const auto offCentre = [&](std::int32_t x, std::int32_t y) {
    return std::abs(2 * x + windowW - rw) + std::abs(2 * y + windowH - rh);
  };
  std::int32_t bestX = 0, bestY = 0;
  std::uint64_t bestSum = 0;
  int bestOff = -1, leastOff = -1;
  for (std::int32_t y = 0; y + windowH <= rh; ++y) {
    for (std::int32_t x = 0; x + windowW <= rw; ++x) {
      const std::uint64_t sum = table.Window(x, y, windowW, windowH);
      const int off = offCentre(x, y);
      if (leastOff < 0 || off < leastOff) leastOff = off;
      // On a full tie the first window scanned stays, the topmost, then the leftmost.
      if (bestOff < 0 || sum > bestSum || (sum == bestSum && off < bestOff)) {
        bestX = x, bestY = y, bestSum = sum, bestOff = off;
      }
    }
  }
  // Returning the crop itself avoids a shift from rounding to the copy and back.
  if (bestOff == leastOff) return crop;
  CropRect placed = crop;
  // An axis the crop fills keeps its offset. The clamp absorbs rounding: for a 4010 crop of 6000
  // on a 256 copy, position 85 scales to 1992 and is held at 1990.
  if (crop.width < width)
    placed.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(Rescaled(bestX, rw, width), 0, width - crop.width));
  if (crop.height < height)
    placed.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(Rescaled(bestY, rh, height), 0, height - crop.height));
  return placed;
}

}  // namespace tavrel
