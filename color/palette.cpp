#include "color/palette.h"

#include <cstdint>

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

std::uint16_t CColorPalette::FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  if (entryCount == 0 || !m_entries) return 0;
  std::int32_t best = 2147483647;
  std::uint16_t result = 0;
  // A full scan with a strict comparison: among equally near entries the
  // lowest position wins, which is what the handheld's tables expect.
  for (unsigned i = 0; i < entryCount; ++i) {
    const std::int32_t dr = std::int32_t{red} - m_entries[i].red;
    const std::int32_t dg = std::int32_t{green} - m_entries[i].green;
    const std::int32_t db = std::int32_t{blue} - m_entries[i].blue;
    const std::int32_t d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      result = static_cast<std::uint16_t>(i);
    }
  }
  return result;
}

void CColorPalette::SnapColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  GetEntry(FindNearest(red, green, blue), red, green, blue);
}

}  // namespace tavrel
