#include "bench/synthetic_photo.h"

#include <algorithm>
#include <vector>

// The picture is a sum of value-noise layers, each a lattice of random
// values blended bilinearly between lattice points. Brightness, shared by
// the three channels, has the most detail; colour varies more slowly, as in
// a photo:
//
//   cell 512  light and colour of large areas (sky, ground)
//   cell  64  shapes of objects
//   cell   8  surface texture (brightness only)
//   cell   1  sensor grain
//
// plus a few hard edges, where a JPEG spends many bits.

namespace tavrel::bench {

namespace {

std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// Signed value in [-amplitude, amplitude] at lattice point (ix, iy).
std::int32_t Lattice(std::uint32_t key, std::int32_t ix, std::int32_t iy, std::int32_t amplitude) {
  const std::uint32_t h = Hash(key, static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy));
  return static_cast<std::int32_t>(h % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

struct Layer {
  std::int32_t cell;
  std::int32_t amplitude;
};
constexpr Layer kBrightness[] = {{512, 70}, {64, 45}, {8, 28}};
constexpr Layer kColor[] = {{512, 45}, {64, 15}};
constexpr std::int32_t kBrightnessGrain = 12;
constexpr std::int32_t kColorGrain = 3;

// Adds one layer of value noise for row `top` to every third value of `out`.
void AddLayer(std::uint32_t key, Layer layer, std::int32_t width, std::int32_t top, std::int32_t* out,
              std::int32_t spacing) {
  const std::int32_t iy = top / layer.cell;
  const std::int32_t fy = top % layer.cell;
  for (std::int32_t ix = 0; ix * layer.cell < width; ++ix) {
    const std::int32_t left =
        Lattice(key, ix, iy, layer.amplitude) * (layer.cell - fy) + Lattice(key, ix, iy + 1, layer.amplitude) * fy;
    const std::int32_t right = Lattice(key, ix + 1, iy, layer.amplitude) * (layer.cell - fy) +
                               Lattice(key, ix + 1, iy + 1, layer.amplitude) * fy;
    const std::int32_t end = std::min(width, (ix + 1) * layer.cell);
    for (std::int32_t x = ix * layer.cell; x < end; ++x) {
      const std::int32_t fx = x - ix * layer.cell;
      out[spacing * x] += (left * (layer.cell - fx) + right * fx) / (layer.cell * layer.cell);
    }
  }
}

}  // namespace

void SyntheticPhotoRow(std::uint32_t seed, std::int32_t width, std::int32_t height, std::int32_t top,
                       std::uint8_t* rgb) {
  std::vector<std::int32_t> brightness(static_cast<std::size_t>(width), 120);
  std::vector<std::int32_t> color(static_cast<std::size_t>(width) * 3, 0);
  for (std::uint32_t l = 0; l < std::size(kBrightness); ++l)
    AddLayer(seed * 64 + l, kBrightness[l], width, top, brightness.data(), 1);
  for (std::uint32_t l = 0; l < std::size(kColor); ++l)
    for (int c = 0; c < 3; ++c)
      AddLayer(seed * 64 + 16 + l * 4 + static_cast<std::uint32_t>(c), kColor[l], width, top, color.data() + c, 3);
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint32_t h = Hash(seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(top));
    // Two hard diagonal edges and a grid of lighter blocks.
    const std::int64_t d1 = std::int64_t{x} * 3 - std::int64_t{top} * 2 - width;
    const std::int64_t d2 = std::int64_t{x} + std::int64_t{top} * 4 - 3 * std::int64_t{height};
    const std::int32_t shade = (d1 > 0 ? -35 : 0) + (d2 > 0 ? 25 : 0) + ((x / 700 + top / 500) % 5 == 0 ? 30 : 0);
    const std::int32_t grain = static_cast<std::int32_t>(h & 0xFF) % (2 * kBrightnessGrain + 1) - kBrightnessGrain;
    for (int c = 0; c < 3; ++c) {
      const std::int32_t tint =
          static_cast<std::int32_t>((h >> (8 + 8 * c)) & 0xFF) % (2 * kColorGrain + 1) - kColorGrain;
      const std::int32_t v = brightness[x] + color[3 * x + c] + shade + grain + tint;
      rgb[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

bool MakeSyntheticPhoto(std::uint32_t seed, std::int32_t width, std::int32_t height, CPixelImage& image) {
  if (!image.Create(width, height)) return false;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
  for (std::int32_t top = 0; top < height; ++top) {
    SyntheticPhotoRow(seed, width, height, top, rgb.data());
    std::uint8_t* row = image.Row(height - 1 - top);
    for (std::int32_t x = 0; x < width; ++x) {
      row[3 * x + 0] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x + 0];
    }
  }
  return true;
}

}  // namespace tavrel::bench
