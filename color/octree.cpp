#include "color/octree.h"

#include <new>

#include "image/memory.h"

// The tree, levels counted from the root:
//
//   level 0      root (interior while more than one colour box is in use)
//   levels 1-4   interior nodes, each in the reducible list of its level
//   level 5      leaves: boxes of 8 x 8 x 8 colours sharing their top 5 bits
//
// Child index at level l (bit s = 7 - l of each channel):
//
//   bit 2 = red bit s, bit 1 = green bit s, bit 0 = blue bit s
//
// A merged interior node becomes a leaf and keeps taking colours, so leaves
// can also stand at levels 0 to 4.

namespace tavrel {

namespace {

std::uint8_t ChildIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::int32_t level) {
  const int shift = 7 - level;
  return static_cast<std::uint8_t>((((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) |
                                   ((blue >> shift) & 1));
}

}  // namespace

COctreeQuantizer::COctreeQuantizer() = default;

COctreeQuantizer::~COctreeQuantizer() {
  if (m_root) DeleteTree(m_root);
}

bool COctreeQuantizer::AddColors(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint32_t count) {
  if (m_failed) return false;
  if (!InsertColor(m_root, red, green, blue, count, m_colorBits, 0, m_leafCount, m_reducible)) {
    m_failed = true;
    return false;
  }
  while (m_leafCount > maximumColors) {
    // Nothing left to merge only when maximumColors is below 1.
    if (!ReduceTree(m_colorBits, m_leafCount, m_reducible)) break;
  }
  return true;
}

bool COctreeQuantizer::InsertColor(OctreeNode*& slot, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   std::uint32_t count, std::uint8_t colorBits, std::int32_t level,
                                   std::int32_t& leafCount, OctreeNode* (&reducible)[kOctreeLevels]) {
  OctreeNode** current = &slot;
  for (;;) {
    if (!*current) {
      *current = CreateNode(level, colorBits, leafCount, reducible);
      if (!*current) return false;
    }
    OctreeNode* node = *current;
    // The walk ends at the first leaf, whatever its level: colours arriving
    // below a merged node are added to it.
    if (node->leaf) {
      // Wrapping as `count` additions of the colour would.
      node->pixelCount += count;
      node->redSum += count * red;
      node->greenSum += count * green;
      node->blueSum += count * blue;
      return true;
    }
    current = &node->children[ChildIndex(red, green, blue, level)];
    ++level;
  }
}

OctreeNode* COctreeQuantizer::CreateNode(std::int32_t level, std::uint8_t colorBits, std::int32_t& leafCount,
                                         OctreeNode* (&reducible)[kOctreeLevels]) {
  auto* node = static_cast<OctreeNode*>(AllocBlock(sizeof(OctreeNode)));
  if (!node) return nullptr;
  FillBytes(node, 0, sizeof(OctreeNode));
  if (level == colorBits) {
    node->leaf = true;
    ++leafCount;
  } else {
    node->nextReducible = reducible[level];
    reducible[level] = node;
  }
  return node;
}

bool COctreeQuantizer::ReduceTree(std::uint8_t colorBits, std::int32_t& leafCount, OctreeNode* (&reducible)[kOctreeLevels]) {
  // The newest unmerged node of the deepest level that has one; its children
  // are all leaves because every deeper list is empty. Pixel counts play no
  // part in the choice, which keeps it free of any search.
  int level = colorBits - 1;
  while (level > 0 && !reducible[level]) --level;
  OctreeNode* node = reducible[level];
  if (!node) return false;
  reducible[level] = node->nextReducible;

  std::uint32_t redTotal = 0, greenTotal = 0, blueTotal = 0;
  std::int32_t merged = 0;
  for (OctreeNode*& child : node->children) {
    if (!child) continue;
    node->pixelCount += child->pixelCount;
    redTotal += child->redSum;
    greenTotal += child->greenSum;
    blueTotal += child->blueSum;
    DeleteTree(child);
    ++merged;
  }
  node->leaf = true;
  node->redSum = redTotal;
  node->greenSum = greenTotal;
  node->blueSum = blueTotal;
  // A single child changes nothing in the count: it is replaced by its parent.
  leafCount -= merged - 1;
  return true;
}

bool COctreeQuantizer::GetPalette(CColorPalette& palette) const {
  if (m_failed) return false;
  // Always the full size, whatever the number of leaves: unused entries stay black.
  if (!palette.Create(static_cast<std::uint16_t>(maximumColors))) return false;
  std::uint16_t counter = 0;
  if (m_root) CollectColors(m_root, palette, counter);
  return true;
}

void COctreeQuantizer::CollectColors(const OctreeNode* node, CColorPalette& palette, std::uint16_t& counter) {
  if (node->leaf) {
    // Leaves are never empty while the tree is whole; the guards keep a
    // broken tree from dividing by zero or writing past the entries.
    if (counter >= palette.EntryCount() || node->pixelCount == 0) return;
    palette.SetEntry(counter, static_cast<std::uint8_t>(node->redSum / node->pixelCount),
                     static_cast<std::uint8_t>(node->greenSum / node->pixelCount),
                     static_cast<std::uint8_t>(node->blueSum / node->pixelCount));
    ++counter;
    return;
  }
  for (const OctreeNode* child : node->children) {
    if (child) CollectColors(child, palette, counter);
  }
}

void COctreeQuantizer::DeleteTree(OctreeNode*& slot) {
  for (OctreeNode*& child : slot->children) {
    if (child) DeleteTree(child);
  }
  FreeBlock(slot);
  slot = nullptr;
}

std::unique_ptr<CColorPalette> QuantizePreview(CPixelImage& preview) {
  std::unique_ptr<CColorPalette> palette = BuildPreviewPalette(preview);
  if (!palette) return nullptr;
  // Only now, with the palette complete, are the pixels touched.
  SnapImage(preview, *palette);
  return palette;
}

std::unique_ptr<CColorPalette> BuildPreviewPalette(const CPixelImage& preview) {
  if (!preview.Pixels()) return nullptr;
  COctreeQuantizer quantizer;
  quantizer.maximumColors = kAdaptivePaletteSize;
  // Storage order (bottom row first, left to right) decides which boxes are
  // merged, so it is part of the result. A run of one colour, across rows
  // too, goes in at once.
  const std::uint8_t* run = nullptr;
  std::uint32_t runLength = 0;
  for (std::int32_t y = 0; y < preview.height; ++y) {
    const std::uint8_t* pixel = preview.Row(y);
    for (std::int32_t x = 0; x < preview.width; ++x, pixel += 3) {
      if (run && pixel[0] == run[0] && pixel[1] == run[1] && pixel[2] == run[2]) {
        ++runLength;
        continue;
      }
      if (run && !quantizer.AddColors(run[2], run[1], run[0], runLength)) return nullptr;
      run = pixel;
      runLength = 1;
    }
  }
  if (run && !quantizer.AddColors(run[2], run[1], run[0], runLength)) return nullptr;
  std::unique_ptr<CColorPalette> palette(new (std::nothrow) CColorPalette);
  if (!palette || !quantizer.GetPalette(*palette)) return nullptr;
  return palette;
}

}  // namespace tavrel
