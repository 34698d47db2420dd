#pragma once
// Adaptive palette by octree: colours are sorted into a tree of depth 5 whose
// leaves are 8 x 8 x 8 colour boxes; whenever there are more leaves than
// allowed, the newest unmerged interior node of the deepest level is merged.

#include <cstdint>
#include <memory>

#include "color/palette.h"
#include "image/pixel_image.h"

namespace tavrel {

constexpr std::int32_t kAdaptivePaletteSize = 240;
// One reducible list per level 0..8, enough for any number of colour bits.
constexpr int kOctreeLevels = 9;

struct OctreeNode {
  bool leaf;
  std::uint32_t pixelCount;
  std::uint32_t redSum;
  std::uint32_t greenSum;
  std::uint32_t blueSum;
  OctreeNode* children[8];
  OctreeNode* nextReducible;  // not owned
};

class COctreeQuantizer {
 public:
  // The most leaves after each AddColor, and the entry count of GetPalette.
  std::int32_t maximumColors = 256;

  COctreeQuantizer();
  ~COctreeQuantizer();
  COctreeQuantizer(const COctreeQuantizer&) = delete;
  COctreeQuantizer& operator=(const COctreeQuantizer&) = delete;

  // False only when a node cannot be obtained (the tree is then unusable).
  bool AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { return AddColors(red, green, blue, 1); }
  // The same as `count` (at least 1) AddColor calls with one colour: all but
  // the first reach the leaf the first leaves the colour in, and add to it
  // alone, so the tree comes out the same.
  bool AddColors(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint32_t count);
  // Sizes (maximumColors entries), allocates and fills the caller's empty
  // palette, leaves in depth-first order; false when its entries cannot be
  // obtained or an earlier AddColor failed.
  bool GetPalette(CColorPalette& palette) const;

  std::int32_t LeafCount() const { return m_leafCount; }

 private:
  bool InsertColor(OctreeNode*& slot, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint32_t count,
                   std::uint8_t colorBits, std::int32_t level, std::int32_t& leafCount,
                   OctreeNode* (&reducible)[kOctreeLevels]);
  static OctreeNode* CreateNode(std::int32_t level, std::uint8_t colorBits, std::int32_t& leafCount,
                                OctreeNode* (&reducible)[kOctreeLevels]);
  // False when there is no interior node left to merge.
  static bool ReduceTree(std::uint8_t colorBits, std::int32_t& leafCount, OctreeNode* (&reducible)[kOctreeLevels]);
  static void CollectColors(const OctreeNode* node, CColorPalette& palette, std::uint16_t& counter);
  static void DeleteTree(OctreeNode*& slot);

  OctreeNode* m_root = nullptr;
  OctreeNode* m_reducible[kOctreeLevels] = {};
  std::int32_t m_leafCount = 0;
  std::uint8_t m_colorBits = 5;
  bool m_failed = false;
};

// Builds the 240-colour adaptive palette of the preview (pixels fed in storage
// order) and snaps every preview pixel to it. Returns null, with the preview
// unchanged, when the preview holds no pixels or memory runs out.
std::unique_ptr<CColorPalette> QuantizePreview(CPixelImage& preview);
// The same palette, the preview left as it is; null when it holds no
// pixels or memory runs out.
std::unique_ptr<CColorPalette> BuildPreviewPalette(const CPixelImage& preview);

}  // namespace tavrel
