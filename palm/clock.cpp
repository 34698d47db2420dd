#include "palm/clock.h"

#include <ctime>

namespace tavrel {

std::uint32_t PalmTimeFromUnix(std::int64_t unixSeconds) {
  // Palm time is unsigned 32-bit and wraps: cut first, then add modulo 2^32.
  return static_cast<std::uint32_t>(unixSeconds) + kPalmEpochOffset;
}

namespace {
class CSystemClock : public CClock {
 public:
  std::int64_t Now() const override { return static_cast<std::int64_t>(std::time(nullptr)); }
};
}  // namespace

const CClock& SystemClock() {
  static const CSystemClock clock;
  return clock;
}

}  // namespace tavrel
