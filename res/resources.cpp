/*
 * Answers lookups from a shared stack of overrides, newest first, before falling back to the
 * built-in palette.
 */
#include "res/resources.h"

#include <string>
#include <vector>

namespace tavrel {
namespace resources {
extern const std::uint8_t kPalette130[768];
}

namespace {

struct Override {
  std::string type;
  std::uint16_t id;
  // No value hides older overrides and the built-in bytes too; a span is not a copy, so its bytes
  // must outlive the override.
  std::optional<std::span<const std::uint8_t>> bytes;
  bool active;
};

std::vector<Override>& Overrides() {
  static std::vector<Override> overrides;
  return overrides;
}

}  // namespace

std::span<const std::uint8_t> FindResource(std::string_view type, std::uint16_t id) {
  const auto& overrides = Overrides();
  for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
    if (it->active && it->type == type && it->id == id)
      return it->bytes ? *it->bytes : std::span<const std::uint8_t>();
  }
  if (type == "PALETTE" && id == 130) return std::span<const std::uint8_t>(resources::kPalette130);
  return {};
}

CResourceOverride::CResourceOverride(std::string_view type, std::uint16_t id,
                                     std::optional<std::span<const std::uint8_t>> bytes)
    : m_slot(Overrides().size()) {
  Overrides().push_back({std::string(type), id, bytes, true});
}

CResourceOverride::~CResourceOverride() {
  auto& overrides = Overrides();
  // Erasing from the middle would shift later slots. With slots 0 to 2, ending 1 only marks it;
  // ending 2 then removes both.
  overrides[m_slot].active = false;
  while (!overrides.empty() && !overrides.back().active) overrides.pop_back();
}

}  // namespace tavrel
