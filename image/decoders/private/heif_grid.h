#pragma once
// A grid picture (a phone's HEIC: 512 x 512 tiles, each a hidden coded
// image of its own) planned from the file's own boxes so that its tiles
// can be decoded one at a time, each on a worker, and put upright into the
// sink as it is done: the memory held is the tiles in flight, not the
// picture. libheif 1.15 decodes a grid only whole.
//
//   "grid" descriptor: version, flags (bit 0: 32-bit sides), rows - 1,
//       columns - 1, canvas width, canvas height
//   "dimg" from the grid: its tiles, row by row; each tile's "ispe" gives
//       its size, and the tiles are laid edge to edge from the top left
//   "irot", "imir", "clap" of the grid: applied to the canvas in the order
//       the grid lists them
//   "auxl" + "auxC" (alpha): an alpha grid of the same layout
//
// Each tile goes to libheif as a file of its own (TileFile): the tile's
// coded bytes and properties under one primary item, which libheif decodes
// exactly as it decodes that tile inside the grid (to planar RGB, with the
// tile's own colour description), so the pixels are the same. Only grids
// laid out as libheif lays them out, edge to edge in tiles of one size, are
// planned; any other (tiles with turns or alpha of their own, tiles of
// several sizes, tiles that leave the canvas uncovered, overlays) is left
// to libheif's whole decode.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/decoders/private/heif_structure.h"
#include "image/pixel_image.h"

namespace tavrel {

// The canvas turned, mirrored and cropped as libheif 1.15 does it: a
// canvas pixel's place in the upright picture, and back.
class CUprightMap {
 public:
  explicit CUprightMap(PictureSize canvas) : m_size(canvas) {}

  // libheif's irot (quarter turns counterclockwise), imir (axis bit 0: left
  // and right swapped, else top and bottom) and clap (false when it keeps
  // nothing, which libheif refuses).
  void Turn(int quarters);
  void Mirror(bool leftRight);
  bool Crop(std::span<const std::uint8_t> clapPayload);

  PictureSize Upright() const { return m_size; }
  // The upright part the canvas rectangle `canvasPart` lands on, within
  // the upright picture.
  PixelRect UprightPart(const PixelRect& canvasPart) const;
  // The canvas pixel at upright (x, y), and the canvas step for one pixel
  // to the right in the upright picture.
  struct Point {
    std::int32_t x, y;
  };
  Point CanvasAt(std::int32_t x, std::int32_t y) const;
  Point CanvasStepRight() const { return {m_xx, m_yx}; }

 private:
  // upright = (xx * cx + yx * cy + dx, xy * cx + yy * cy + dy)
  void Then(int xx, int yx, std::int32_t dx, int xy, int yy, std::int32_t dy);

  PictureSize m_size;
  int m_xx = 1, m_yx = 0, m_xy = 0, m_yy = 1;
  std::int32_t m_dx = 0, m_dy = 0;
};

class CHeifGridPlan {
 public:
  struct Tile {
    std::uint32_t item;
    std::uint32_t alphaItem;  // 0 without alpha
    std::int32_t left, top;   // on the canvas
  };

  // The plan of the primary image when it is a grid laid out as above,
  // its samples of `bits` bits; nullopt to leave it to libheif's whole
  // decode.
  static std::optional<CHeifGridPlan> Make(const CHeifStructure& structure, int bits);

  PictureSize Canvas() const { return m_canvas; }
  PictureSize TileSize() const { return m_tileSize; }
  const std::vector<Tile>& Tiles() const { return m_tiles; }
  bool HasAlpha() const { return !m_tiles.empty() && m_tiles.front().alphaItem != 0; }
  const CUprightMap& Map() const { return m_map; }

  // A HEIF file of item `item` alone, as its primary image: its bytes and
  // its properties.
  std::vector<std::uint8_t> TileFile(std::uint32_t item) const;

 private:
  CHeifGridPlan(const CHeifStructure& structure, PictureSize canvas) : m_structure(&structure), m_canvas(canvas), m_map(canvas) {}
  bool CodedTile(const CHeifStructure::Item* tile) const;
  bool LayTiles(const CHeifStructure::Item& grid, std::uint32_t rows, std::uint32_t columns);
  bool FindAlpha(std::uint32_t gridItem, const CHeifStructure::Item& grid);
  bool ApplyTransforms(const CHeifStructure::Item& grid, int bits);

  const CHeifStructure* m_structure;
  PictureSize m_canvas;
  PictureSize m_tileSize;
  std::vector<Tile> m_tiles;
  CUprightMap m_map;
  bool m_av1 = false;
};

}  // namespace tavrel
