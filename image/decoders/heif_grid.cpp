/*
 * Plans a HEIF grid tile by tile and wraps single tiles as HEIF files of their own.
 * CHeifGridPlan::Make reads the grid's descriptor, then runs LayTiles, FindAlpha and
 * ApplyTransforms in that order, since the alpha check compares against the tiles already laid. A
 * grid that fails one of the checks on the way gives no plan. The grid's turns, mirrors and crops
 * gather in a CUprightMap, which converts between canvas and upright coordinates. TileFile builds
 * the file of one tile from the bytes and properties held in the CHeifStructure.
 */
#include "image/decoders/private/heif_grid.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "image/byte_order.h"

namespace tavrel {

namespace {

// Writes the highest byte first: 0x0102 in four bytes comes out as 0, 0, 1, 2.
void AppendBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendBox(std::vector<std::uint8_t>& out, std::uint32_t type, std::span<const std::uint8_t> payload) {
  // The size counts the box's own eight header bytes, so a 16-byte payload is written as 24.
  AppendBig(out, 8 + payload.size(), 4);
  AppendBig(out, type, 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

// A full box: version and flags before the payload.
std::vector<std::uint8_t> FullBox(std::uint32_t type, std::uint8_t version, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> body = {version, 0, 0, 0};
  body.insert(body.end(), payload.begin(), payload.end());
  std::vector<std::uint8_t> box;
  AppendBox(box, type, body);
  return box;
}

bool IsTransform(std::uint32_t type) { return type == FourCc("irot") || type == FourCc("imir") || type == FourCc("clap"); }

// The alpha kinds libheif 1.15 attaches to the image they serve.
bool IsAlphaKind(std::span<const std::uint8_t> auxC) {
  if (auxC.size() < 4) return false;
  // The kind follows four bytes of version and flags. strnlen stops at the payload's end, so a
  // string without its closing zero is not read past it.
  const auto text = reinterpret_cast<const char*>(auxC.data() + 4);
  const std::string_view kind(text, strnlen(text, auxC.size() - 4));
  return kind == "urn:mpeg:avc:2015:auxid:1" || kind == "urn:mpeg:hevc:2015:auxid:1" ||
         kind == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

// The first property of `type` the item has, or null.
const CHeifStructure::Property* PropertyOf(const CHeifStructure& structure, const CHeifStructure::Item& item,
                                           std::uint32_t type) {
  for (const std::uint16_t index : item.properties)
    if (const CHeifStructure::Property* property = structure.PropertyAt(index); property && property->type == type)
      return property;
  return nullptr;
}

// The size an item declares ("ispe", the last one counting, as libheif
// reads them); 0 x 0 without one.
PictureSize DeclaredSize(const CHeifStructure& structure, const CHeifStructure::Item& item) {
  PictureSize size;
  for (const std::uint16_t index : item.properties) {
    const CHeifStructure::Property* property = structure.PropertyAt(index);
    // Version and flags, width and height take four bytes each. A shorter "ispe" is skipped and
    // leaves the size found before it.
    if (!property || property->type != FourCc("ispe") || property->payload.size() < 12) continue;
    const std::uint64_t width = ReadBig32(&property->payload[4]), height = ReadBig32(&property->payload[8]);
    // One side past INT32_MAX gives up the whole item as 0 x 0, even when an earlier "ispe" was in
    // range.
    if (width > INT32_MAX || height > INT32_MAX) return {};
    size = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  }
  return size;
}

// The turns, mirrors and crops of an item, in its order.
std::vector<const CHeifStructure::Property*> TransformsOf(const CHeifStructure& structure,
                                                          const CHeifStructure::Item& item) {
  std::vector<const CHeifStructure::Property*> transforms;
  for (const std::uint16_t index : item.properties)
    if (const CHeifStructure::Property* property = structure.PropertyAt(index); property && IsTransform(property->type))
      transforms.push_back(property);
  return transforms;
}

// Compares types and payload bytes, not property numbers, so two separate "irot" boxes with the
// same bytes match. The order counts, and lists of different lengths are unequal.
bool SameTransforms(const std::vector<const CHeifStructure::Property*>& a,
                    const std::vector<const CHeifStructure::Property*>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto* x, const auto* y) {
    return x->type == y->type && std::equal(x->payload.begin(), x->payload.end(), y->payload.begin(), y->payload.end());
  });
}

// libheif's fractions for "clap", worked in 64 bits: its own are 32-bit,
// kept small by halving both parts, which this does the same way.
struct Fraction {
  static constexpr std::int64_t kMaxPart = 0x10000;
  std::int64_t numerator, denominator;

  // Halves both parts until the denominator is at most 0x10000, then goes on while the numerator
  // is larger than that and the denominator is above 1. So 200000/4 becomes 100000/2 and then
  // 50000/1. Halving drops odd bits: 131073/2 becomes 65536/1. A positive denominator stays at
  // least 1.
  static Fraction Of(std::int64_t numerator, std::int64_t denominator) {
    while (denominator > kMaxPart || denominator < -kMaxPart) {
      numerator /= 2;
      denominator /= 2;
    }
    while (denominator > 1 && (numerator > kMaxPart || numerator < -kMaxPart)) {
      numerator /= 2;
      denominator /= 2;
    }
    return {numerator, denominator};
  }
  Fraction operator+(const Fraction& b) const {
    // An equal denominator is kept, so less halving is needed later: 9/2 plus -4/2 is 5/2, not
    // 10/4.
    if (denominator == b.denominator) return Of(numerator + b.numerator, denominator);
    return Of(numerator * b.denominator + b.numerator * denominator, denominator * b.denominator);
  }
  Fraction operator-(const Fraction& b) const { return *this + Fraction{-b.numerator, b.denominator}; }
  Fraction Plus(std::int64_t v) const { return Of(numerator + v * denominator, denominator); }
  // Doubling the denominator keeps the half of an odd numerator: 5/1 gives 5/2.
  Fraction Half() const { return Of(numerator, denominator * 2); }
  // Integer division drops the fraction toward zero: 5/2 gives 2 and -5/2 gives -2.
  std::int64_t RoundDown() const { return numerator / denominator; }
  // Half the denominator is added first, so 5/2 becomes (5 + 1) / 2 = 3.
  std::int64_t Round() const { return (numerator + denominator / 2) / denominator; }
};

}  // namespace

// Adds one step after those already in the map: the new x is xx * X + yx * Y + dx, where X and Y
// are what the map gave so far. The old values are saved first, because each assignment overwrites
// one that later lines still need.
void CUprightMap::Then(int xx, int yx, std::int32_t dx, int xy, int yy, std::int32_t dy) {
  const int oldXx = m_xx, oldYx = m_yx, oldXy = m_xy, oldYy = m_yy;
  const std::int32_t oldDx = m_dx, oldDy = m_dy;
  m_xx = xx * oldXx + yx * oldXy;
  m_yx = xx * oldYx + yx * oldYy;
  m_dx = xx * oldDx + yx * oldDy + dx;
  m_xy = xy * oldXx + yy * oldXy;
  m_yy = xy * oldYx + yy * oldYy;
  m_dy = xy * oldDx + yy * oldDy + dy;
}

// Turns anticlockwise, with the quarters taken modulo 4. In a 4 x 3 picture one quarter sends (3,
// 0) to (0, 0) and leaves a size of 3 x 4. The offsets come from the size before the turn.
void CUprightMap::Turn(int quarters) {
  const std::int32_t w = m_size.width, h = m_size.height;
  switch (quarters & 3) {
    case 1:  // 90 degrees: (x, y) to (y, w - 1 - x)
      Then(0, 1, 0, -1, 0, w - 1);
      m_size = {h, w};
      break;
    case 2:
      Then(-1, 0, w - 1, 0, -1, h - 1);
      break;
    case 3:  // 270 degrees: (x, y) to (h - 1 - y, x)
      Then(0, -1, h - 1, 1, 0, 0);
      m_size = {h, w};
      break;
    default:
      break;
  }
}

// In a picture 4 wide, column 0 goes to 3 and column 3 to 0. The size does not change.
void CUprightMap::Mirror(bool leftRight) {
  if (leftRight) Then(-1, 0, m_size.width - 1, 0, 1, 0);
  else Then(1, 0, 0, 0, -1, m_size.height - 1);
}

// Payload: width, height (numerator, denominator each, unsigned), then the
// horizontal and vertical offsets (signed numerator, denominator).
bool CUprightMap::Crop(std::span<const std::uint8_t> clap) {
  if (clap.size() < 32) return false;
  std::int64_t parts[8];
  for (int i = 0; i < 8; ++i) parts[i] = ReadBig32(&clap[4 * static_cast<std::size_t>(i)]);
  // The sizes and all denominators must fit a signed 32-bit number; together with the zero check
  // below, this makes every denominator positive. The two offset numerators are left out, because
  // their high bit is a sign.
  for (const int i : {0, 1, 2, 3, 5, 7})
    if (parts[i] > INT32_MAX) return false;
  // The offsets were read as unsigned: 0xFFFFFFFF becomes -1 here.
  for (const int i : {4, 6}) parts[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(parts[i]));
  for (const int i : {1, 3, 5, 7})
    if (parts[i] == 0) return false;
  const Fraction width = Fraction::Of(parts[0], parts[1]), height = Fraction::Of(parts[2], parts[3]);
  const Fraction horizontal = Fraction::Of(parts[4], parts[5]), vertical = Fraction::Of(parts[6], parts[7]);

  const std::int32_t w = m_size.width, h = m_size.height;
  // Offsets are measured from the centre in pixel positions, (w - 1) / 2, which is 9/2 for a width
  // of 10.
  const Fraction centreX = horizontal + Fraction::Of(w - 1, 2), centreY = vertical + Fraction::Of(h - 1, 2);
  // The left edge rounds down but the top edge rounds to nearest, and each far edge is counted
  // from its rounded near edge. A 5 x 5 crop centred in 10 x 10 has both near edges at 9/2 - 4/2 =
  // 5/2, which gives columns 2 to 6 but rows 3 to 7.
  std::int64_t left = (centreX - width.Plus(-1).Half()).RoundDown();
  std::int64_t right = width.Plus(-1).Plus(left).Round();
  std::int64_t top = (centreY - height.Plus(-1).Half()).Round();
  std::int64_t bottom = height.Plus(-1).Plus(top).Round();
  // A crop that reaches past the picture is cut to it. One that misses it altogether is refused
  // below, before the map or the size has changed.
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, w - 1);
  bottom = std::min<std::int64_t>(bottom, h - 1);
  if (left > right || top > bottom) return false;
  // The crop's top left corner becomes (0, 0). Both edges are inclusive, hence the + 1 in the
  // size: columns 2 to 6 are 5 wide.
  Then(1, 0, static_cast<std::int32_t>(-left), 0, 1, static_cast<std::int32_t>(-top));
  m_size = {static_cast<std::int32_t>(right - left + 1), static_cast<std::int32_t>(bottom - top + 1)};
  return true;
}

// Maps two opposite corner pixels and sorts them, which is enough because the map only swaps,
// flips and shifts the axes. After a left-right mirror of a picture 10 wide, columns 0 to 3 land
// on 9 and 6, so the result starts at 6 and is 4 wide. What a crop removed is cut off, and a part
// wholly outside gives an empty rectangle.
PixelRect CUprightMap::UprightPart(const PixelRect& part) const {
  if (part.width <= 0 || part.height <= 0) return {};
  const auto place = [&](std::int32_t x, std::int32_t y) {
    return Point{m_xx * x + m_yx * y + m_dx, m_xy * x + m_yy * y + m_dy};
  };
  const Point a = place(part.x, part.y), b = place(part.x + part.width - 1, part.y + part.height - 1);
  const std::int32_t left = std::max(std::min(a.x, b.x), 0), top = std::max(std::min(a.y, b.y), 0);
  const std::int32_t right = std::min(std::max(a.x, b.x) + 1, m_size.width);
  const std::int32_t bottom = std::min(std::max(a.y, b.y) + 1, m_size.height);
  if (left >= right || top >= bottom) return {};
  return {left, top, right - left, bottom - top};
}

// The map is a signed permutation: its inverse is its transpose.
CUprightMap::Point CUprightMap::CanvasAt(std::int32_t x, std::int32_t y) const {
  // The offsets come off before the transpose is applied, the reverse of the order in which the
  // map adds them. After one quarter turn of a 4 x 3 canvas, upright (2, 0) becomes (2, -3) here
  // and then canvas (3, 2).
  const std::int32_t ux = x - m_dx, uy = y - m_dy;
  return {m_xx * ux + m_xy * uy, m_yx * ux + m_yy * uy};
}

// Returns nothing when the primary item is not a grid, when its descriptor is short or has a side
// of 0 or past INT32_MAX, or when one of the three steps below refuses it.
std::optional<CHeifGridPlan> CHeifGridPlan::Make(const CHeifStructure& structure, int bits) {
  const std::uint32_t gridItem = structure.PrimaryItem();
  const CHeifStructure::Item* grid = structure.FindItem(gridItem);
  if (!grid || grid->type != FourCc("grid")) return std::nullopt;
  // Version, flags, rows less one, columns less one, then two sides of 2 bytes each, or of 4 when
  // the low flag bit is set: 8 or 12 bytes in all.
  const std::vector<std::uint8_t> descriptor = structure.ItemBytes(*grid, 12);
  if (descriptor.size() < 8) return std::nullopt;
  const bool wide = (descriptor[1] & 1) != 0;
  if (wide && descriptor.size() < 12) return std::nullopt;
  const std::uint64_t width = wide ? ReadBig32(&descriptor[4]) : ReadBig16(&descriptor[4]);
  const std::uint64_t height = wide ? ReadBig32(&descriptor[8]) : ReadBig16(&descriptor[6]);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  CHeifGridPlan plan(structure, {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  // The descriptor stores the counts less one, so bytes 0 to 255 mean 1 to 256 rows or columns.
  if (!plan.LayTiles(*grid, descriptor[2] + 1u, descriptor[3] + 1u)) return std::nullopt;
  if (!plan.FindAlpha(gridItem, *grid)) return std::nullopt;
  if (!plan.ApplyTransforms(*grid, bits)) return std::nullopt;
  return plan;
}

// A coded image a tile can be: of the grid's coded type, with no turn of
// its own, its bytes no more than the file's (extents may repeat bytes; a
// tile's file is made of them, so they must fit in memory).
bool CHeifGridPlan::CodedTile(const CHeifStructure::Item* tile) const {
  // The type is compared with m_av1, so LayTiles has to set that from the first tile before
  // calling this. FindAlpha holds the alpha tiles to the same type.
  return tile && (tile->type == FourCc("hvc1") || tile->type == FourCc("av01")) &&
         (tile->type == FourCc("av01")) == m_av1 && !tile->extents.empty() &&
         CHeifStructure::ItemLength(*tile) <= m_structure->FileSize() && TransformsOf(*m_structure, *tile).empty();
}

// Tiles of one coded type and one size, with no turn, alpha or other
// image of their own, edge to edge over the whole canvas.
bool CHeifGridPlan::LayTiles(const CHeifStructure::Item& grid, std::uint32_t rows, std::uint32_t columns) {
  if (grid.parts.size() != std::size_t{rows} * columns) return false;
  constexpr std::size_t kMostProperties = 32;  // a tile has three or four
  for (std::size_t i = 0; i < grid.parts.size(); ++i) {
    const CHeifStructure::Item* tile = m_structure->FindItem(grid.parts[i]);
    if (i == 0 && tile) m_av1 = tile->type == FourCc("av01");
    // TileFile writes the property count in one byte and each index in the low seven bits of
    // another; 32 fits both.
    if (!CodedTile(tile) || tile->properties.size() > kMostProperties) return false;
    // TileFile dereferences each property it looks up, so a tile whose list names a missing one is
    // refused here.
    for (const std::uint16_t index : tile->properties)
      if (!m_structure->PropertyAt(index)) return false;
    const PictureSize size = DeclaredSize(*m_structure, *tile);
    if (i == 0) m_tileSize = size;
    if (size.width <= 0 || size.height <= 0 || size.width != m_tileSize.width || size.height != m_tileSize.height)
      return false;
    // Parts run row by row: with 3 columns, part 5 is column 2 of row 1, and with 512 x 512 tiles
    // it lies at (1024, 512). The alpha item stays 0 until FindAlpha sets it.
    const auto column = static_cast<std::int32_t>(i % columns), row = static_cast<std::int32_t>(i / columns);
    m_tiles.push_back({grid.parts[i], 0, column * m_tileSize.width, row * m_tileSize.height});
  }
  for (const std::uint32_t id : m_structure->ItemNumbers())
    for (const Tile& tile : m_tiles)
      if (m_structure->FindItem(id)->auxiliaryOf == tile.item) return false;
  // Tiles may reach past the right and bottom edges, but may not fall short: 3 columns of 512
  // cover a canvas 1500 wide, and 2 do not. The products are 64-bit, as they can exceed 32 bits.
  return std::int64_t{columns} * m_tileSize.width >= m_canvas.width &&
         std::int64_t{rows} * m_tileSize.height >= m_canvas.height;
}

// libheif attaches the last alpha image (by number) of the grid's size;
// planned only when it is a grid of the same layout, turned the same way.
bool CHeifGridPlan::FindAlpha(std::uint32_t gridItem, const CHeifStructure::Item& grid) {
  // The size an item has once its transforms are applied in order: an odd number of quarter turns
  // swaps the sides, a "clap" replaces them with its own rounded ones, and a mirror changes
  // nothing. So 4000 x 3000 with one quarter turn counts as 3000 x 4000.
  const auto resolution = [&](const CHeifStructure::Item& item) {
    PictureSize size = DeclaredSize(*m_structure, item);
    for (const CHeifStructure::Property* transform : TransformsOf(*m_structure, item)) {
      if (transform->type == FourCc("clap") && transform->payload.size() >= 16) {
        const auto round = [&](std::size_t at) {
          const std::int64_t n = ReadBig32(&transform->payload[at]), d = ReadBig32(&transform->payload[at + 4]);
          return d == 0 ? 0 : static_cast<std::int32_t>(Fraction::Of(n, d).Round());
        };
        size = {round(0), round(8)};
      } else if (transform->type == FourCc("irot") && !transform->payload.empty() && (transform->payload[0] & 1)) {
        size = {size.height, size.width};
      }
    }
    return size;
  };
  const PictureSize gridSize = resolution(grid);
  std::uint32_t alphaItem = 0;
  for (const std::uint32_t id : m_structure->ItemNumbers()) {
    const CHeifStructure::Item& item = *m_structure->FindItem(id);
    if (item.auxiliaryOf != gridItem) continue;
    const CHeifStructure::Property* kind = PropertyOf(*m_structure, item, FourCc("auxC"));
    if (!kind || !IsAlphaKind(kind->payload)) continue;
    const PictureSize size = resolution(item);
    // A later match replaces an earlier one. An alpha image of another size is passed over and
    // does not refuse the grid.
    if (size.width == gridSize.width && size.height == gridSize.height) alphaItem = id;
  }
  // No matching alpha is a success: the tiles keep 0 as their alpha item.
  if (alphaItem == 0) return true;
  const CHeifStructure::Item& alpha = *m_structure->FindItem(alphaItem);
  if (alpha.type != FourCc("grid") || !SameTransforms(TransformsOf(*m_structure, alpha), TransformsOf(*m_structure, grid)))
    return false;
  // Equal descriptors mean the same rows, columns and canvas, so part i of the alpha covers the
  // same place as tile i and can be paired with it by index below.
  if (m_structure->ItemBytes(alpha, 12) != m_structure->ItemBytes(grid, 12)) return false;
  if (alpha.parts.size() != m_tiles.size()) return false;
  for (std::size_t i = 0; i < m_tiles.size(); ++i) {
    const CHeifStructure::Item* tile = m_structure->FindItem(alpha.parts[i]);
    if (!CodedTile(tile)) return false;
    const PictureSize size = DeclaredSize(*m_structure, *tile);
    if (size.width != m_tileSize.width || size.height != m_tileSize.height) return false;
    m_tiles[i].alphaItem = alpha.parts[i];
  }
  return true;
}

// libheif refuses a second turn, mirror or crop, and mirrors only 8-bit
// samples: such a grid is left to it, to be refused in its words.
bool CHeifGridPlan::ApplyTransforms(const CHeifStructure::Item& grid, int bits) {
  bool seen[3] = {false, false, false};
  // Each step works on the size the previous one left: a 4000 x 3000 grid turned by one quarter is
  // then cropped as 3000 x 4000. Taking the steps in another order would give another picture.
  for (const CHeifStructure::Property* transform : TransformsOf(*m_structure, grid)) {
    const int kind = transform->type == FourCc("irot") ? 0 : transform->type == FourCc("imir") ? 1 : 2;
    if (seen[kind]) return false;
    seen[kind] = true;
    // A turn or mirror needs its one byte, read just below; Crop checks the length of a "clap"
    // itself.
    if (kind < 2 && transform->payload.empty()) return false;
    if (kind == 0) m_map.Turn(transform->payload[0] & 3);
    else if (kind == 1 && bits != 8) return false;
    else if (kind == 1) m_map.Mirror((transform->payload[0] & 1) != 0);
    else if (!m_map.Crop(transform->payload)) return false;
  }
  return true;
}

//   "ftyp", "mdat" (the tile's bytes), "meta": "hdlr" "pict", "pitm" 1,
//   "iinf" with item 1 of the tile's type, "iprp" with the tile's
//   properties, "iloc" with item 1 at the "mdat"'s bytes
std::vector<std::uint8_t> CHeifGridPlan::TileFile(std::uint32_t id) const {
  // The id has to be one the structure knows, such as a tile's item or its alpha item, since the
  // result is dereferenced unchecked.
  const CHeifStructure::Item& item = *m_structure->FindItem(id);
  const std::vector<std::uint8_t> data =
      m_structure->ItemBytes(item, static_cast<std::size_t>(CHeifStructure::ItemLength(item)));
  const std::uint32_t brand = m_av1 ? FourCc("avif") : FourCc("heic");

  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> ftyp;
  AppendBig(ftyp, brand, 4);
  AppendBig(ftyp, 0, 4);
  AppendBig(ftyp, FourCc("mif1"), 4);
  AppendBig(ftyp, brand, 4);
  AppendBox(file, FourCc("ftyp"), ftyp);
  // The data starts after the "mdat" header: "ftyp" takes 8 + 16 = 24 bytes, so this is 32. With
  // "mdat" ahead of "meta", the offset does not depend on how long "meta" turns out.
  const std::uint64_t dataOffset = file.size() + 8;
  AppendBox(file, FourCc("mdat"), data);

  std::vector<std::uint8_t> hdlr(4, 0);
  AppendBig(hdlr, FourCc("pict"), 4);
  hdlr.resize(hdlr.size() + 13, 0);  // reserved, and an empty name
  const std::uint8_t pitm[] = {0, 1};
  std::vector<std::uint8_t> infe = {0, 1, 0, 0};  // item 1, no protection
  AppendBig(infe, item.type, 4);
  infe.push_back(0);
  std::vector<std::uint8_t> iinf = {0, 1};
  const std::vector<std::uint8_t> infeBox = FullBox(FourCc("infe"), 2, infe);
  iinf.insert(iinf.end(), infeBox.begin(), infeBox.end());
  // One entry, for item 1, then its number of properties. Version 0 with zero flags means 16-bit
  // item numbers and one-byte indices.
  std::vector<std::uint8_t> ipco, ipma = {0, 0, 0, 1, 0, 1, static_cast<std::uint8_t>(item.properties.size())};
  for (std::size_t i = 0; i < item.properties.size(); ++i) {
    const CHeifStructure::Property& property = *m_structure->PropertyAt(item.properties[i]);
    AppendBox(ipco, property.type, property.payload);
    // Properties are renumbered from 1 in the order they are copied: an item that used 7 and 9
    // uses 1 and 2 here.
    ipma.push_back(static_cast<std::uint8_t>(i + 1));
  }
  std::vector<std::uint8_t> iprp;
  AppendBox(iprp, FourCc("ipco"), ipco);
  const std::vector<std::uint8_t> ipmaBox = FullBox(FourCc("ipma"), 0, ipma);
  iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
  // No base offset, one item, number 1, with one extent. ItemBytes has already joined the item's
  // extents, so a single offset and length describe them.
  std::vector<std::uint8_t> iloc = {0x44, 0x00, 0, 1, 0, 1, 0, 0, 0, 1};  // 4-byte offsets and lengths
  AppendBig(iloc, dataOffset, 4);
  AppendBig(iloc, data.size(), 4);

  std::vector<std::uint8_t> meta;
  for (const auto& box : {FullBox(FourCc("hdlr"), 0, hdlr), FullBox(FourCc("pitm"), 0, pitm),
                          FullBox(FourCc("iinf"), 0, iinf), FullBox(FourCc("iloc"), 0, iloc)})
    meta.insert(meta.end(), box.begin(), box.end());
  // "iprp" is a plain box without version and flags, so it does not go through FullBox like its
  // neighbours.
  AppendBox(meta, FourCc("iprp"), iprp);
  const std::vector<std::uint8_t> metaBox = FullBox(FourCc("meta"), 0, meta);
  file.insert(file.end(), metaBox.begin(), metaBox.end());
  return file;
}

}  // namespace tavrel
