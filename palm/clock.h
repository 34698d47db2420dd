#pragma once
// "Now" for the database writer, behind one seam so that dates, the
// unique-ID seed and the unique IDs can be made reproducible.

#include <cstdint>

namespace tavrel {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr std::uint32_t kPalmEpochOffset = 2082844800u;

// Palm time of a Unix time: seconds since 1904, unsigned 32-bit, wrapping.
std::uint32_t PalmTimeFromUnix(std::int64_t unixSeconds);

class CClock {
 public:
  virtual ~CClock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual std::int64_t Now() const = 0;
};

// The real clock.
const CClock& SystemClock();

// A clock that always says the same time.
class CFixedClock : public CClock {
 public:
  explicit CFixedClock(std::int64_t unixSeconds) : m_seconds(unixSeconds) {}
  std::int64_t Now() const override { return m_seconds; }

 private:
  std::int64_t m_seconds;
};

// The classic linear congruential generator of the handheld tools' C
// runtime, local to its user: after seeding with s the first value is
// ((s * 214013 + 2531011) mod 2^32) >> 16, masked with 0x7FFF.
class CRandomGenerator {
 public:
  explicit CRandomGenerator(std::uint32_t seed) : m_state(seed) {}
  // 0 to 32767.
  std::int32_t Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<std::int32_t>((m_state >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t m_state;
};

}  // namespace tavrel
