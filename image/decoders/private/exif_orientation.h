#pragma once
// The orientation a camera records for a photo, and where each stored pixel
// goes in the upright picture.
//
//   APP1 payload:  "Exif" 0 0, then a TIFF block:
//     0  "II" (little-endian) or "MM" (big-endian)
//     2  u16 42
//     4  u32 offset of the first directory from the start of the TIFF block
//   directory:  u16 entry count, then 12-byte entries:
//     0 u16 tag, 2 u16 type, 4 u32 count, 8 value (or offset when above 4 bytes)
//   orientation: tag 0x0112, type SHORT (3) or LONG (4), the first of its
//   values 1..8 (in the entry when they fit its 4 bytes, else at its offset)
//
//   1 upright        2 mirrored left-right   3 turned half round   4 mirrored top-bottom
//   5 transposed     6 turned a quarter       7 transversed         8 turned a quarter
//                      clockwise to view                              anticlockwise to view

#include <cstdint>
#include <span>

namespace tavrel {

constexpr int kUpright = 1;

// The orientation (1 to 8) in the payload of a JPEG APP1 segment; 1 when the
// payload is not EXIF, has no orientation or an unreadable or invalid one.
int ReadExifOrientation(std::span<const std::uint8_t> payload);

// True for 5 to 8: the upright picture is the stored one with width and height swapped.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace tavrel
