#pragma once
// One budget of memory for the conversions of a run, so that many pictures
// converted at once cannot together take more than the machine has. The
// run owns it and its conversions' choices name it (ConversionChoice in
// pipeline/conversion_state.h). Each conversion reserves what it needs,
// known from the picture's header, before it decodes, and gives it back
// when done; a reservation that does not fit waits until others have
// given back enough. A picture read from a pipe holds its bytes as they
// come: its reservation grows with them (Grow).
//
// Two limits: the run's (by default half of the physical memory, at most
// 4 GiB) and one picture's (by default kDefaultPictureLimit, or the run's
// when that is smaller). A front end that lets the user set a limit
// (`tavrel convert --memory-limit`) sets both to it. A picture that alone
// needs more than one picture may hold fails at once, with kTooLarge
// "needs N MB, more than the memory limit of M MB" (MB = 2^20 bytes, N
// rounded up, M down; "the limit of M MB for one picture" when that one
// was hit), followed by the front end's words for raising it.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "image/decoders/picture_decoder.h"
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
  // Whether it is the budget's growing reservation (CMemoryBudget::Grow).
  bool Growing() const { return m_growing; }
  void Release();

 private:
  friend class CMemoryBudget;
  CMemoryBudget* m_budget = nullptr;
  std::uint64_t m_bytes = 0;
  bool m_growing = false;
};

class CMemoryBudget {
 public:
  // Half of the physical memory, at most kDefaultMaxBytes.
  static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{4} << 30;
  static std::uint64_t DefaultLimit();
  // What one picture may hold unless the user says otherwise: the image of
  // a picture at the pixel limit and its decoder's working memory, so that
  // a few bytes claiming a huge picture cannot take more, however large
  // the run's limit is.
  static constexpr std::uint64_t kDefaultPictureLimit = kMaxDecodeBytes;

  // A run's limit of at least 1 byte, one picture's of at least 1 byte and
  // at most the run's, and the front end's words for how to raise them
  // ("raise it with --memory-limit MB"), put after every refusal in
  // brackets; empty when the user cannot.
  explicit CMemoryBudget(std::uint64_t limit = DefaultLimit(), std::uint64_t pictureLimit = kDefaultPictureLimit,
                         std::string howToRaise = {});
  CMemoryBudget(const CMemoryBudget&) = delete;
  CMemoryBudget& operator=(const CMemoryBudget&) = delete;

  std::uint64_t Limit() const { return m_limit; }
  std::uint64_t PictureLimit() const { return m_pictureLimit; }
  // The bytes reserved now, and the most that ever were at once.
  std::uint64_t Reserved() const;
  std::uint64_t MostReserved() const;
  // Whether a growing reservation waits for room (see Grow).
  bool GrowingWaits() const;

  // Waits until `bytes` fit beside what others hold, then moves them into
  // `reservation` (giving back what it held first). kTooLarge at once when
  // `bytes` alone are more than one picture may hold; `reservation` is
  // then empty.
  Status Reserve(std::uint64_t bytes, CMemoryReservation& reservation);

  // How much of a need Grow is told.
  enum class Growth {
    kSoFar,  // what is known so far; more may follow
    kWhole,  // the whole need: the reservation stops growing
  };
  // Makes `reservation` hold `bytes`, keeping what it holds, for memory
  // whose amount shows only as it is read (a picture from a pipe): waits
  // until the bytes it lacks fit, or gives back what it holds beyond them.
  // One reservation grows at a time, from its first Grow to a kWhole one:
  // another waits to start, holding nothing, so that no two wait for each
  // other while holding (and reservations that would take what a waiting
  // one lacks wait behind it). kTooLarge at once when `bytes` are more than
  // one picture may hold ("needs more than ..." for kSoFar), and then
  // `reservation` is given back.
  Status Grow(std::uint64_t bytes, CMemoryReservation& reservation, Growth growth);

 private:
  friend class CMemoryReservation;
  void GiveBack(CMemoryReservation& reservation);
  // The refusal of a need of `bytes`, or of more than the limit when `atLeast`.
  Status Refusal(std::uint64_t bytes, bool atLeast) const;
  // Under the lock: adds `bytes` to what is reserved.
  void Take(std::uint64_t bytes);

  mutable std::mutex m_mutex;
  std::condition_variable m_freed;
  const std::uint64_t m_limit;
  const std::uint64_t m_pictureLimit;
  const std::string m_howToRaise;
  std::uint64_t m_reserved = 0;
  std::uint64_t m_mostReserved = 0;
  bool m_growing = false;         // a reservation grows
  bool m_growerWaiting = false;   // and waits for room
};

}  // namespace tavrel
