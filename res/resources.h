#pragma once
// The program's built-in resources, found by type and number the way the
// handheld tools have always looked them up. Only "PALETTE" 130 exists.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrel {

// The bytes of resource (type, id), or an empty span when there is none.
std::span<const std::uint8_t> FindResource(std::string_view type, std::uint16_t id);

// For tests: while alive, resource (type, id) reads as the given bytes, or as
// missing when constructed with std::nullopt. Not thread-safe; scopes nest.
class CResourceOverride {
 public:
  CResourceOverride(std::string_view type, std::uint16_t id,
                    std::optional<std::span<const std::uint8_t>> bytes);
  ~CResourceOverride();
  CResourceOverride(const CResourceOverride&) = delete;
  CResourceOverride& operator=(const CResourceOverride&) = delete;

 private:
  std::size_t m_slot;
};

}  // namespace tavrel
