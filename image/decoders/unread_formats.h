#pragma once
// Pictures of formats this program does not read, known by their first
// bytes, so that refusing one can say what it is and what is read instead:
//
//   "unsupported picture format: PSD (this program reads JPEG, GIF, BMP, PNG, WebP)"
//
// Only formats without a row in the format table belong here; the table is
// asked first, so a format that gets its decoder is read, never refused.

#include <cstdint>
#include <span>
#include <string_view>

#include "image/status.h"

namespace tavrel {

// The name of the unread picture format `bytes` start with ("PSD", "JPEG
// 2000", "SVG"), or empty when they start as none of them.
std::string_view UnreadFormatName(std::span<const std::uint8_t> bytes);

// The refusal of bytes that no row of the format table claims: kUnsupported
// naming the format and the formats read when UnreadFormatName knows it,
// else kNotAPicture.
Status RefuseUnrecognised(std::span<const std::uint8_t> bytes);

}  // namespace tavrel
