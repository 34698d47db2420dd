#include "color/system_palette.h"

#include <cstddef>

#include "image/memory.h"
#include "res/resources.h"

namespace tavrel {

LogPalette* BuildLogPalette(std::span<const std::uint8_t> resource, std::uint32_t n) {
  const std::uint16_t count = static_cast<std::uint16_t>(n);
  if (resource.size() < 3u * count) return nullptr;
  const std::size_t blockSize = 4 + 4u * count;
  auto* block = static_cast<std::uint8_t*>(AllocBlock(blockSize));
  if (!block) return nullptr;
  FillBytes(block, 0, blockSize);
  auto* logPalette = reinterpret_cast<LogPalette*>(block);
  logPalette->version = 0x300;
  logPalette->entryCount = count;
  for (std::size_t k = 0; k < count; ++k) {
    auto* entry = reinterpret_cast<LogPaletteEntry*>(block + 4 + 4 * k);
    entry->red = resource[3 * k];
    entry->green = resource[3 * k + 1];
    entry->blue = resource[3 * k + 2];
  }
  return logPalette;
}

bool CSystemPalette::LoadFromResource(std::uint32_t id) {
  const auto resource = FindResource("PALETTE", static_cast<std::uint16_t>(id));
  LogPalette* logPalette = BuildLogPalette(resource, static_cast<std::uint32_t>(resource.size() / 3));
  if (!logPalette) return false;
  const bool filled = SetFromLogPalette(logPalette);
  FreeBlock(logPalette);
  return filled;
}

bool CSystemPalette::SetFromLogPalette(const LogPalette* logPalette) {
  entryCount = logPalette->entryCount;
  if (entryCount == 0) return false;
  if (!Allocate()) return false;
  CopyFromLogPalette(logPalette);
  return true;
}

void CSystemPalette::CopyFromLogPalette(const LogPalette* logPalette) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(logPalette);
  for (std::uint16_t k = 0; k < logPalette->entryCount; ++k) {
    const auto* entry = reinterpret_cast<const LogPaletteEntry*>(block + 4 + 4 * std::size_t{k});
    SetEntry(k, entry->red, entry->green, entry->blue);
  }
}

void SnapThumbnail(CPixelImage& thumbnail) {
  CSystemPalette palette;
  if (!palette.LoadFromResource(kSystemPaletteResource)) return;
  for (std::int32_t y = 0; y < thumbnail.height; ++y) {
    std::uint8_t* p = thumbnail.Row(y);
    for (std::int32_t x = 0; x < thumbnail.width; ++x, p += 3) {
      std::uint8_t blue = p[0], green = p[1], red = p[2];
      palette.SnapColor(red, green, blue);
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

}  // namespace tavrel
