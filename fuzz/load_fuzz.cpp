// The whole load of a picture from bytes, as `convert` and the window do
// it: recognise, decode, crop, scale, quantize. A failed load must leave the
// picture loaded before it exactly as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "pipeline/conversion_state.h"

namespace {

// A 2 x 2 24-bit bitmap, loaded before any input so that there is a
// previous picture for a failed load to keep.
std::vector<std::uint8_t> FirstPicture() {
  std::vector<std::uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2,
                                   0,   0,   0,  1, 0, 24, 0};
  bmp.resize(54, 0);
  const std::uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  bmp.insert(bmp.end(), rows, rows + sizeof rows);
  return bmp;
}

std::vector<std::uint8_t> Snapshot(const tavrel::CPixelImage& image) {
  const std::uint8_t* pixels = image.Pixels();
  return {pixels, pixels + static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.height)};
}

tavrel::CConversionState& State() {
  static tavrel::CConversionState* state = [] {
    auto* made = new tavrel::CConversionState;
    if (!made->Create() || !made->LoadPictureBytes(FirstPicture())) tavrel::fuzz::Fail("setup", "first picture");
    return made;
  }();
  return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrel::CConversionState& state = State();
  const std::vector<std::uint8_t> preview = Snapshot(state.Preview());
  const std::vector<std::uint8_t> thumbnail = Snapshot(state.Thumbnail());
  const tavrel::CColorPalette* palette = state.AdaptivePalette();
  const tavrel::Status loaded = state.LoadPictureBytes(std::vector<std::uint8_t>(data, data + size));
  if (loaded) return 0;
  tavrel::fuzz::CheckPictureFailure(loaded);
  if (Snapshot(state.Preview()) != preview || Snapshot(state.Thumbnail()) != thumbnail ||
      state.AdaptivePalette() != palette)
    tavrel::fuzz::Fail("a failed load changed the previous picture", loaded.reason());
  return 0;
}
