/*
 * Turns the text of --crop into a placement, trying the fixed words first and a pixel box second.
 * The choice is written only on success and the error only on failure.
 */
#include "cli/crop_option.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace tavrel::cli {

namespace {

// Matched exactly, case included.
constexpr std::pair<std::string_view, CropPlacement> kPlacements[] = {
    {"centre", CropPlacement::kCentre}, {"center", CropPlacement::kCentre},     {"top", CropPlacement::kTop},
    {"bottom", CropPlacement::kBottom}, {"left", CropPlacement::kLeft},         {"right", CropPlacement::kRight},
    {"attention", CropPlacement::kAttention},
};

// Four comma-separated whole numbers that fit a picture's coordinates.
bool ParseBox(std::string_view text, PixelRect& box) {
  std::int32_t* fields[] = {&box.x, &box.y, &box.width, &box.height};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 4; ++i) {
    // For "10,20,300,200" the comma is consumed before fields 1, 2 and 3, and a text that ends
    // early fails here.
    if (i > 0 && (at == end || *at++ != ',')) return false;
    // from_chars alone would accept a minus sign, so this check is what keeps x and y from being
    // negative.
    if (at == end || *at < '0' || *at > '9') return false;  // no sign, no space
    const auto [next, result] = std::from_chars(at, end, *fields[i]);
    // A number beyond 32 bits, such as 2147483648, fails here.
    if (result != std::errc()) return false;
    at = next;
  }
  // Text left over, as in "0,0,10,10,5", fails too.
  return at == end && box.width > 0 && box.height > 0;
}

}  // namespace

bool ParseCropOption(const std::string& text, CropChoice& choice, std::string& error) {
  for (const auto& [word, placement] : kPlacements) {
    if (text == word) {
      choice = {placement, {}};
      return true;
    }
  }
  PixelRect box;
  if (ParseBox(text, box)) {
    choice = {CropPlacement::kBox, box};
    return true;
  }
  error = std::string("--crop takes ") + kCropWords + " or X,Y,W,H (a box in picture pixels, W and H at least 1), not '" +
          text + "'";
  return false;
}

}  // namespace tavrel::cli
