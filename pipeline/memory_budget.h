#pragma once
// One budget of memory for the conversions of a run, so that many pictures
// converted at once cannot together take more than the machine has. The
// run owns it and its conversions' choices name it (ConversionChoice in
// pipeline/conversion_state.h). Each conversion reserves what it needs,
// known from the picture's header, before it decodes, and gives it back
// when done; a reservation that does not fit waits until others have
// given back enough.
//
// By default the limit is half of the physical memory, at most 4 GiB; a
// front end may give another (`tavrel convert --memory-limit`). A picture
// that alone needs more than the limit fails at once, with kTooLarge
// "needs N MB, more than the memory limit of M MB" (MB = 2^20 bytes, N
// rounded up, M down).

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "image/status.h"

namespace tavrel {

class CMemoryBudget;

// Memory held from a budget, given back when the object goes (or Release).
class CMemoryReservation {
 public:
  CMemoryReservation() = default;
  ~CMemoryReservation() { Release(); }
  CMemoryReservation(const CMemoryReservation&) = delete;
  CMemoryReservation& operator=(const CMemoryReservation&) = delete;

  std::uint64_t Bytes() const { return m_bytes; }
  void Release();

 private:
  friend class CMemoryBudget;
  CMemoryBudget* m_budget = nullptr;
  std::uint64_t m_bytes = 0;
};

class CMemoryBudget {
 public:
  // Half of the physical memory, at most kDefaultMaxBytes.
  static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{4} << 30;
  static std::uint64_t DefaultLimit();

  // A limit of at least 1 byte.
  explicit CMemoryBudget(std::uint64_t limit = DefaultLimit()) : m_limit(std::max<std::uint64_t>(limit, 1)) {}
  CMemoryBudget(const CMemoryBudget&) = delete;
  CMemoryBudget& operator=(const CMemoryBudget&) = delete;

  std::uint64_t Limit() const { return m_limit; }
  // The bytes reserved now, and the most that ever were at once.
  std::uint64_t Reserved() const;
  std::uint64_t MostReserved() const;

  // Waits until `bytes` fit beside what others hold, then moves them into
  // `reservation` (giving back what it held first). kTooLarge at once when
  // `bytes` alone are more than the limit; `reservation` is then empty.
  Status Reserve(std::uint64_t bytes, CMemoryReservation& reservation);

 private:
  friend class CMemoryReservation;
  void GiveBack(std::uint64_t bytes);

  mutable std::mutex m_mutex;
  std::condition_variable m_freed;
  const std::uint64_t m_limit;
  std::uint64_t m_reserved = 0;
  std::uint64_t m_mostReserved = 0;
};

}  // namespace tavrel
