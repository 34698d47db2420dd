#include "color/palette.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/memory.h"

namespace tavrel {

CColorPalette::~CColorPalette() { FreeBlock(m_entries); }

bool CColorPalette::Allocate() {
  if (entryCount == 0) return false;
  auto* entries = static_cast<PaletteEntry*>(AllocBlock(sizeof(PaletteEntry) * entryCount));
  if (!entries) return false;
  FillBytes(entries, 0, sizeof(PaletteEntry) * entryCount);
  for (unsigned i = 0; i < entryCount; ++i) entries[i].index = static_cast<std::uint8_t>(i);
  m_entries = entries;
  return true;
}

void CColorPalette::SetEntry(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  m_entries[index].red = red;
  m_entries[index].green = green;
  m_entries[index].blue = blue;
}

void CColorPalette::GetEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green,
                             std::uint8_t& blue) const {
  red = m_entries[index].red;
  green = m_entries[index].green;
  blue = m_entries[index].blue;
}

namespace {

constexpr std::int32_t kFarthest = 2147483647;

std::int32_t SquaredDistance(const PaletteEntry& entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t dr = std::int32_t{red} - entry.red;
  const std::int32_t dg = std::int32_t{green} - entry.green;
  const std::int32_t db = std::int32_t{blue} - entry.blue;
  return dr * dr + dg * dg + db * db;
}

// The nearest entry so far and its distance.
struct Nearest {
  std::int32_t distance = kFarthest;
  std::uint16_t index = 0;
};

#if defined(__SSE2__)
// The distances of four entries as 32-bit lanes. Per entry, as 16-bit lanes:
// (r - R, g - G, b - B, 0) with the index byte masked off; pmaddwd squares
// and adds pairs into (dr^2 + dg^2, db^2), and one more add of the two
// halves gives the distance.
inline __m128i FourDistances(const PaletteEntry* entries, __m128i colour) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
  bytes = _mm_and_si128(bytes, _mm_set1_epi32(0x00FFFFFF));
  const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), colour);   // entries 0, 1
  const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), colour);  // entries 2, 3
  const __m128 lowSquares = _mm_castsi128_ps(_mm_madd_epi16(low, low));
  const __m128 highSquares = _mm_castsi128_ps(_mm_madd_epi16(high, high));
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Entries 0 .. count - 1, count a multiple of 4, four at a time. Each lane
// sees its entries in increasing order and keeps the first at its smallest
// distance; of the four lane results the smallest distance wins, and among
// equal ones the lowest position: the first-minimum rule over all of these
// entries.
Nearest ScanGroupsOfFour(const PaletteEntry* entries, unsigned count, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) {
  const __m128i colour = _mm_setr_epi16(red, green, blue, 0, red, green, blue, 0);
  __m128i bestDistance = _mm_set1_epi32(kFarthest);
  __m128i bestIndex = _mm_setzero_si128();
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  for (unsigned k = 0; k < count; k += 4) {
    const __m128i distance = FourDistances(entries + k, colour);
    const __m128i nearer = _mm_cmplt_epi32(distance, bestDistance);
    bestDistance = _mm_or_si128(_mm_and_si128(nearer, distance), _mm_andnot_si128(nearer, bestDistance));
    bestIndex = _mm_or_si128(_mm_and_si128(nearer, index), _mm_andnot_si128(nearer, bestIndex));
    index = _mm_add_epi32(index, four);
  }
  alignas(16) std::int32_t laneDistance[4];
  alignas(16) std::int32_t laneIndex[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(laneDistance), bestDistance);
  _mm_store_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
  Nearest nearest;
  for (int lane = 0; lane < 4; ++lane) {
    const bool lower = laneDistance[lane] < nearest.distance ||
                       (laneDistance[lane] == nearest.distance && laneIndex[lane] < nearest.index);
    if (lower) nearest = {laneDistance[lane], static_cast<std::uint16_t>(laneIndex[lane])};
  }
  return nearest;
}
#endif

}  // namespace

std::uint16_t CColorPalette::FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  if (entryCount == 0 || !m_entries) return 0;
  // A full scan with a strict comparison: among equally near entries the
  // lowest position wins, which is what the handheld's tables expect.
  Nearest nearest;
  unsigned next = 0;
#if defined(__SSE2__)
  next = entryCount / 4 * 4;
  if (next) nearest = ScanGroupsOfFour(m_entries, next, red, green, blue);
#endif
  // The entries after the groups of four come later, so they win only when
  // strictly nearer.
  for (unsigned i = next; i < entryCount; ++i) {
    const std::int32_t d = SquaredDistance(m_entries[i], red, green, blue);
    if (d < nearest.distance) nearest = {d, static_cast<std::uint16_t>(i)};
  }
  return nearest.index;
}

void CColorPalette::SnapColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  GetEntry(FindNearest(red, green, blue), red, green, blue);
}

}  // namespace tavrel
