#include "color/palette.h"

#include <cstdint>
#include <new>

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "image/memory.h"

namespace tavrel {

CColorPalette::CColorPalette(std::span<const PaletteEntry> entries)
    : m_entries(entries.empty() ? nullptr : entries.data()), m_count(static_cast<std::uint16_t>(entries.size())) {}

CColorPalette::~CColorPalette() { FreeBlock(m_owned); }

Status CColorPalette::Create(std::uint16_t count) {
  if (m_entries) return Status::Failure("the palette already has entries");
  if (count == 0) return Status::Empty("a palette of no colours");
  auto* entries = static_cast<PaletteEntry*>(AllocBlock(sizeof(PaletteEntry) * count));
  if (!entries) return Status::OutOfMemory();
  FillBytes(entries, 0, sizeof(PaletteEntry) * count);
  for (unsigned i = 0; i < count; ++i) entries[i].index = static_cast<std::uint8_t>(i);
  m_owned = entries;
  m_entries = entries;
  m_count = count;
  return Status::Ok();
}

void CColorPalette::SetEntry(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  m_owned[index].red = red;
  m_owned[index].green = green;
  m_owned[index].blue = blue;
}

void CColorPalette::GetEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green,
                             std::uint8_t& blue) const {
  red = m_entries[index].red;
  green = m_entries[index].green;
  blue = m_entries[index].blue;
}

namespace {

constexpr std::int32_t kFarthest = 2147483647;

thread_local ScanInstructions t_scanLimit = ScanInstructions::kAvx2;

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

#if defined(__SSE2__) && defined(__GNUC__)
#define TAVREL_VECTOR_SCAN 1

// The vector scans below run in lanes: each lane sees every lanes-th entry
// in increasing order and keeps the first at its own smallest distance. Of
// the lane results the smallest distance wins and, among equal ones, the
// lowest position: the first-minimum rule over all the entries scanned.
Nearest FirstOfLanes(const std::int32_t* laneDistance, const std::int32_t* laneIndex, int lanes) {
  Nearest nearest;
  for (int lane = 0; lane < lanes; ++lane) {
    const bool lower = laneDistance[lane] < nearest.distance ||
                       (laneDistance[lane] == nearest.distance && laneIndex[lane] < nearest.index);
    if (lower) nearest = {laneDistance[lane], static_cast<std::uint16_t>(laneIndex[lane])};
  }
  return nearest;
}


// Distances by pmaddwd. Each entry is widened to 16-bit lanes (r - R,
// g - G, b - B, 0), its index byte masked off first; pmaddwd squares them
// and adds pairs into (dr^2 + dg^2, db^2), and an add of the even and odd
// 32-bit lanes, gathered by shufps, gives the distances in entry order.

// Entries 0 .. count - 1 (a multiple of 4), four lanes.
Nearest ScanSse2(const PaletteEntry* entries, unsigned count, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
  const __m128i color = _mm_setr_epi16(red, green, blue, 0, red, green, blue, 0);
  const __m128i colorMask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  __m128i bestDistance = _mm_set1_epi32(kFarthest);
  __m128i bestIndex = zero;
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i step = _mm_set1_epi32(4);
  for (unsigned k = 0; k < count; k += 4) {
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k)), colorMask);
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), color);   // entries 0, 1
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(bytes, zero), color);  // entries 2, 3
    const __m128 lowSquares = _mm_castsi128_ps(_mm_madd_epi16(low, low));
    const __m128 highSquares = _mm_castsi128_ps(_mm_madd_epi16(high, high));
    const __m128i distance =
        _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(3, 1, 3, 1))));
    // SSE2 has no blend: select by mask.
    const __m128i nearer = _mm_cmplt_epi32(distance, bestDistance);
    bestDistance = _mm_or_si128(_mm_and_si128(nearer, distance), _mm_andnot_si128(nearer, bestDistance));
    bestIndex = _mm_or_si128(_mm_and_si128(nearer, index), _mm_andnot_si128(nearer, bestIndex));
    index = _mm_add_epi32(index, step);
  }
  alignas(16) std::int32_t laneDistance[4];
  alignas(16) std::int32_t laneIndex[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(laneDistance), bestDistance);
  _mm_store_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
  return FirstOfLanes(laneDistance, laneIndex, 4);
}

// Entries 0 .. count - 1 (a multiple of 8), eight lanes. Unpacking works
// within each 128-bit half, so the halves hold entries 0..3 and 4..7 in
// order, as the index vector counts them.
__attribute__((target("avx2"))) Nearest ScanAvx2(const PaletteEntry* entries, unsigned count, std::uint8_t red,
                                                std::uint8_t green, std::uint8_t blue) {
  const __m256i color = _mm256_setr_epi16(red, green, blue, 0, red, green, blue, 0, red, green, blue, 0, red,
                                           green, blue, 0);
  const __m256i colorMask = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i zero = _mm256_setzero_si256();
  __m256i bestDistance = _mm256_set1_epi32(kFarthest);
  __m256i bestIndex = zero;
  __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i step = _mm256_set1_epi32(8);
  for (unsigned k = 0; k < count; k += 8) {
    const __m256i bytes =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k)), colorMask);
    const __m256i low = _mm256_sub_epi16(_mm256_unpacklo_epi8(bytes, zero), color);
    const __m256i high = _mm256_sub_epi16(_mm256_unpackhi_epi8(bytes, zero), color);
    const __m256 lowSquares = _mm256_castsi256_ps(_mm256_madd_epi16(low, low));
    const __m256 highSquares = _mm256_castsi256_ps(_mm256_madd_epi16(high, high));
    const __m256i distance =
        _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm256_castps_si256(_mm256_shuffle_ps(lowSquares, highSquares, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m256i nearer = _mm256_cmpgt_epi32(bestDistance, distance);
    bestDistance = _mm256_blendv_epi8(bestDistance, distance, nearer);
    bestIndex = _mm256_blendv_epi8(bestIndex, index, nearer);
    index = _mm256_add_epi32(index, step);
  }
  alignas(32) std::int32_t laneDistance[8];
  alignas(32) std::int32_t laneIndex[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(laneDistance), bestDistance);
  _mm256_store_si256(reinterpret_cast<__m256i*>(laneIndex), bestIndex);
  return FirstOfLanes(laneDistance, laneIndex, 8);
}

ScanInstructions ProcessorScanInstructions() {
  static const ScanInstructions best = [] {
    __builtin_cpu_init();  // may run before the library's own constructors
    return __builtin_cpu_supports("avx2") ? ScanInstructions::kAvx2 : ScanInstructions::kSse2;
  }();
  return best;
}
#else
ScanInstructions ProcessorScanInstructions() { return ScanInstructions::kPlain; }
#endif

}  // namespace

ScanInstructions NearestScanInstructions() {
  const ScanInstructions best = ProcessorScanInstructions();
  return t_scanLimit < best ? t_scanLimit : best;
}

CScanInstructionLimit::CScanInstructionLimit(ScanInstructions limit) : m_previous(t_scanLimit) { t_scanLimit = limit; }

CScanInstructionLimit::~CScanInstructionLimit() { t_scanLimit = m_previous; }

std::uint16_t CColorPalette::FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  if (m_count == 0 || !m_entries) return 0;
  // A full scan with a strict comparison: among equally near entries the
  // lowest position wins, which is what the handheld's tables expect. The
  // vector scans take the entries up to a multiple of their width.
  Nearest nearest;
  unsigned next = 0;
#ifdef TAVREL_VECTOR_SCAN
  switch (NearestScanInstructions()) {
    case ScanInstructions::kAvx2:
      next = m_count / 8 * 8;
      if (next) nearest = ScanAvx2(m_entries, next, red, green, blue);
      break;
    case ScanInstructions::kSse2:
      next = m_count / 4 * 4;
      if (next) nearest = ScanSse2(m_entries, next, red, green, blue);
      break;
    case ScanInstructions::kPlain:
      break;
  }
#endif
  // The entries after those come later, so they win only when strictly nearer.
  for (unsigned i = next; i < m_count; ++i) {
    const std::int32_t d = SquaredDistance(m_entries[i], red, green, blue);
    if (d < nearest.distance) nearest = {d, static_cast<std::uint16_t>(i)};
  }
  return nearest.index;
}

void CColorPalette::SnapColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  GetEntry(FindNearest(red, green, blue), red, green, blue);
}

}  // namespace tavrel

namespace tavrel {

CPaletteIndexer::CPaletteIndexer(const CColorPalette& palette) : m_palette(palette) {
  const std::uint16_t count = palette.EntryCount();
  if (count == 0 || count > kMaxIndexedEntries) return;
  m_indexed = true;
  for (std::uint16_t i = 0; i < count; ++i) {
    const PaletteEntry& entry = palette.Entries()[i];
    const std::uint32_t color = std::uint32_t{entry.red} << 16 | std::uint32_t{entry.green} << 8 | entry.blue;
    // The first entry of a colour keeps its slot: the one the scan would pick.
    for (unsigned slot = SlotOf(color);; slot = (slot + 1) % m_slots.size()) {
      if (m_slots[slot] == 0) {
        m_slots[slot] = kFilled | std::uint64_t{color} << 16 | i;
        break;
      }
      if (((m_slots[slot] >> 16) & 0xFFFFFF) == color) break;
    }
  }
}

unsigned CPaletteIndexer::SlotOf(std::uint32_t color) { return (color * 2654435761u) >> (32 - kSlotBits); }

std::uint16_t CPaletteIndexer::FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  if (m_indexed) {
    const std::uint32_t color = std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
    for (unsigned slot = SlotOf(color); m_slots[slot] != 0; slot = (slot + 1) % m_slots.size())
      if (((m_slots[slot] >> 16) & 0xFFFFFF) == color) return static_cast<std::uint16_t>(m_slots[slot] & 0xFFFF);
  }
  return m_palette.FindNearest(red, green, blue);
}

}  // namespace tavrel

namespace tavrel {

// The entries of a palette of at most 256 laid out for a scan of eight at
// a time by AVX2, by the expansion of the squared distance
//
//   d = |c|^2 - 2 c.e + |e|^2
//
// the products with red and green from one multiply-add of the pairs
// (R, G), that with blue from one of the pairs (B, 0), |e|^2 (and an offset
// that keeps every value positive) added; |c|^2 is the same for every entry
// and left out, which keeps the order. Each value goes above the entry's
// position (8 bits) in a 32-bit key: the smallest key is the first entry at
// the smallest distance, the scan's own rule, found by a minimum alone.
struct CNearestMemo::ScanTable {
  static constexpr unsigned kMaxEntries = 256;
  static constexpr std::int32_t kOffset = 2 * 3 * 255 * 255;  // -2 c.e down to this
  // Added for the padding after the last entry: above every real value,
  // and the key still below 2^31.
  static constexpr std::int32_t kPadding = std::int32_t{1} << 21;

  unsigned groups = 0;  // of eight entries, the last padded
  alignas(32) std::int16_t redGreen[2 * kMaxEntries];
  alignas(32) std::int16_t blueZero[2 * kMaxEntries];
  alignas(32) std::int32_t squarePlusOffset[kMaxEntries];

  explicit ScanTable(const CColorPalette& palette) {
    const unsigned count = palette.EntryCount();
    groups = (count + 7) / 8;
    for (unsigned i = 0; i < 8 * groups; ++i) {
      const PaletteEntry entry = i < count ? palette.Entries()[i] : PaletteEntry{0, 0, 0, 0};
      redGreen[2 * i] = entry.red;
      redGreen[2 * i + 1] = entry.green;
      blueZero[2 * i] = entry.blue;
      blueZero[2 * i + 1] = 0;
      squarePlusOffset[i] = kOffset + (i < count ? entry.red * entry.red + entry.green * entry.green +
                                                       entry.blue * entry.blue
                                                 : kPadding);
    }
  }

#ifdef TAVREL_VECTOR_SCAN
  // The first nearest entry.
  __attribute__((target("avx2"))) std::uint16_t Nearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    // The pairs (-2r, -2g) and (-2b, 0) in every 32-bit lane.
    const std::uint32_t pair = std::uint32_t{static_cast<std::uint16_t>(-2 * green)} << 16 |
                               static_cast<std::uint16_t>(-2 * red);
    const __m256i colorRedGreen = _mm256_set1_epi32(static_cast<std::int32_t>(pair));
    const __m256i colorBlue = _mm256_set1_epi32(static_cast<std::uint16_t>(-2 * blue));
    __m256i best = _mm256_set1_epi32(0x7FFFFFFF);
    __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step = _mm256_set1_epi32(8);
    for (unsigned g = 0; g < groups; ++g) {
      const __m256i products = _mm256_add_epi32(
          _mm256_madd_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(redGreen + 16 * g)), colorRedGreen),
          _mm256_madd_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(blueZero + 16 * g)), colorBlue));
      const __m256i value =
          _mm256_add_epi32(products, _mm256_load_si256(reinterpret_cast<const __m256i*>(squarePlusOffset + 8 * g)));
      best = _mm256_min_epi32(best, _mm256_or_si256(_mm256_slli_epi32(value, 8), index));
      index = _mm256_add_epi32(index, step);
    }
    __m128i least = _mm_min_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(least) & 0xFF);
  }
#endif
};

CNearestMemo::CNearestMemo(const CColorPalette& palette) : m_palette(palette) {
#ifdef TAVREL_VECTOR_SCAN
  const std::uint16_t count = palette.EntryCount();
  if (count > 0 && count <= ScanTable::kMaxEntries && NearestScanInstructions() == ScanInstructions::kAvx2)
    m_table.reset(new (std::nothrow) ScanTable(palette));  // without memory, the palette's scan
#endif
}

CNearestMemo::~CNearestMemo() = default;

std::uint16_t CNearestMemo::FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint32_t color = kFilled | std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
  const unsigned slot = (color * 2654435761u) >> (32 - kSlotBits);
  if (m_colors[slot] != color) {
    m_colors[slot] = color;
#ifdef TAVREL_VECTOR_SCAN
    if (m_table) {
      m_answers[slot] = m_table->Nearest(red, green, blue);
      return m_answers[slot];
    }
#endif
    m_answers[slot] = m_palette.FindNearest(red, green, blue);
  }
  return m_answers[slot];
}

void SnapImage(CPixelImage& image, const CColorPalette& palette) {
  CNearestMemo memo(palette);
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::uint8_t* pixel = image.Row(y);
    for (std::int32_t x = 0; x < image.width; ++x, pixel += 3)
      palette.GetEntry(memo.FindNearest(pixel[2], pixel[1], pixel[0]), pixel[2], pixel[1], pixel[0]);
  }
}

}  // namespace tavrel
