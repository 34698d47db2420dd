#pragma once
// An ordered list of colours with a nearest-colour search. Colours go in and
// out as red, green, blue; pixels are stored blue, green, red.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "image/pixel_image.h"
#include "image/status.h"

namespace tavrel {

struct PaletteEntry {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  // Low 8 bits of the entry's own position; not part of the colour.
  std::uint8_t index;
};

// The instructions the nearest-colour scan runs on: the widest the
// processor has, unless a CScanInstructionLimit on this thread asks for
// less. Every level gives the same results; the narrower ones exist for
// processors without the wider, and are tested through the limit.
enum class ScanInstructions { kPlain, kSse2, kAvx2 };
ScanInstructions NearestScanInstructions();

class CScanInstructionLimit {
 public:
  explicit CScanInstructionLimit(ScanInstructions limit);
  ~CScanInstructionLimit();
  CScanInstructionLimit(const CScanInstructionLimit&) = delete;
  CScanInstructionLimit& operator=(const CScanInstructionLimit&) = delete;

 private:
  ScanInstructions m_previous;
};

class CColorPalette {
 public:
  // No entries.
  CColorPalette() = default;
  // A palette showing `entries` (at most 65535), which it does not copy: they
  // must outlive it, as a constant table does. SetEntry may not be used on it.
  explicit CColorPalette(std::span<const PaletteEntry> entries);
  ~CColorPalette();
  CColorPalette(const CColorPalette&) = delete;
  CColorPalette& operator=(const CColorPalette&) = delete;

  // Obtains `count` black entries, each with its own position as index byte.
  // kEmpty when count is 0, kOutOfMemory when memory runs out, kFailed when
  // the palette already has entries; it then has what it had.
  Status Create(std::uint16_t count);

  std::uint16_t EntryCount() const { return m_count; }

  // Neither checks index against EntryCount(): callers keep indices below it.
  void SetEntry(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  void GetEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Index of the first entry at the smallest squared distance, scanning every
  // entry; 0 when there are no entries.
  std::uint16_t FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
  // Replaces the colour by that of its nearest entry. Needs at least one entry.
  void SnapColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Null while there are no entries.
  const PaletteEntry* Entries() const { return m_entries; }

 private:
  PaletteEntry* m_owned = nullptr;  // the block Create took, or null
  const PaletteEntry* m_entries = nullptr;
  std::uint16_t m_count = 0;
};

// FindNearest for pixels that mostly hold the palette's own colours, as a
// picture snapped to it does: a colour that is exactly an entry's is found
// by its colour alone, as the first entry of that colour (at distance 0,
// which only an equal entry has, the first wins as in the scan); any other
// colour gets the full scan. The answers are FindNearest's for every colour.
class CPaletteIndexer {
 public:
  // Borrows `palette`, which must outlive it and keep its entries.
  explicit CPaletteIndexer(const CColorPalette& palette);
  std::uint16_t FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;

 private:
  // Open addressing, at most half full: palettes of more entries go
  // straight to the scan.
  static constexpr unsigned kSlotBits = 10;
  static constexpr unsigned kMaxIndexedEntries = (1u << kSlotBits) / 2;
  static constexpr std::uint64_t kFilled = std::uint64_t{1} << 40;  // colour << 16 | position
  static unsigned SlotOf(std::uint32_t color);

  const CColorPalette& m_palette;
  bool m_indexed = false;
  std::array<std::uint64_t, 1u << kSlotBits> m_slots{};
};

// FindNearest for the pixels of an image, each colour searched once while
// it stays in a table of the last answers (a slot per colour hash): a
// picture of few colours, or of runs of one (the preview of a tiny
// picture), costs a few scans, not one a pixel. The answers are
// FindNearest's for every colour.
// A colour not in the table is searched in the palette's entries laid out
// once for the widest scan, where the processor has it and the palette has
// at most 256 entries; else by the palette's own FindNearest.
class CNearestMemo {
 public:
  // Borrows `palette`, which must outlive it and keep its entries.
  explicit CNearestMemo(const CColorPalette& palette);
  ~CNearestMemo();
  CNearestMemo(const CNearestMemo&) = delete;
  CNearestMemo& operator=(const CNearestMemo&) = delete;

  std::uint16_t FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

 private:
  struct ScanTable;  // palette.cpp
  // 4096 slots (16 KB) hold most of a preview's distinct colours.
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::uint32_t kFilled = std::uint32_t{1} << 24;

  const CColorPalette& m_palette;
  std::unique_ptr<ScanTable> m_table;  // null: the palette's own scan
  std::array<std::uint32_t, 1u << kSlotBits> m_colors{};  // kFilled | colour
  std::array<std::uint16_t, 1u << kSlotBits> m_answers{};
};

// Replaces every pixel of `image` by the colour of its nearest entry of
// `palette` (at least one entry).
void SnapImage(CPixelImage& image, const CColorPalette& palette);

}  // namespace tavrel
