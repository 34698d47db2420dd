#pragma once
// An ordered list of colours with a nearest-colour search. Colours go in and
// out as red, green, blue; pixels are stored blue, green, red.

#include <cstdint>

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
  // Set by the owner before Allocate, read directly by the record builders.
  std::uint16_t entryCount = 0;

  CColorPalette() = default;
  virtual ~CColorPalette();
  CColorPalette(const CColorPalette&) = delete;
  CColorPalette& operator=(const CColorPalette&) = delete;

  // Obtains entryCount black entries, each with its own position as index
  // byte. False when entryCount is 0 or memory runs out (no entries then).
  virtual bool Allocate();

  // Neither checks index against entryCount: callers keep indices below it.
  void SetEntry(std::uint16_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  void GetEntry(std::uint16_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Index of the first entry at the smallest squared distance, scanning every
  // entry; 0 when there are no entries.
  std::uint16_t FindNearest(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
  // Replaces the colour by that of its nearest entry. Needs at least one entry.
  void SnapColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Null until Allocate succeeded.
  const PaletteEntry* Entries() const { return m_entries; }

 private:
  PaletteEntry* m_entries = nullptr;
};

}  // namespace tavrel
