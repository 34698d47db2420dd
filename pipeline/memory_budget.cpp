/*
 * Keeps one tally of reserved bytes under a mutex and makes callers wait on a condition variable
 * until what they ask for fits. Reserve takes a known amount in one step, while Grow extends a
 * reservation that keeps what it has, one such reservation at a time. Both leave the budget's
 * address in the reservation, through which Release finds its way to GiveBack, and that wakes the
 * waiters. The budget therefore has to outlive its reservations.
 */
#include "pipeline/memory_budget.h"

#include <algorithm>
#include <string>
#include <utility>

#include <unistd.h>

namespace tavrel {

namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;

}  // namespace

// GiveBack reads the byte count and growing flag, so they are cleared only afterwards. The null
// budget makes a second call do nothing.
void CMemoryReservation::Release() {
  if (m_budget) m_budget->GiveBack(*this);
  m_budget = nullptr;
  m_bytes = 0;
  m_growing = false;
}

// With 6 GiB of memory this gives 3 GiB; with 16 GiB, half would be 8, so the 4 GiB cap applies. A
// failed sysconf gives -1 and falls back to the cap.
std::uint64_t CMemoryBudget::DefaultLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return kDefaultMaxBytes;
  return std::min(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2, kDefaultMaxBytes);
}

// The limit is raised to 1 first because clamp needs an upper bound no lower than its lower one: a
// limit of 0 makes both limits 1.
CMemoryBudget::CMemoryBudget(std::uint64_t limit, std::uint64_t pictureLimit, std::string howToRaise)
    : m_limit(std::max<std::uint64_t>(limit, 1)),
      m_pictureLimit(std::clamp<std::uint64_t>(pictureLimit, 1, m_limit)),
      m_howToRaise(std::move(howToRaise)) {}

std::uint64_t CMemoryBudget::Reserved() const {
  const std::lock_guard lock(m_mutex);
  return m_reserved;
}

std::uint64_t CMemoryBudget::MostReserved() const {
  const std::lock_guard lock(m_mutex);
  return m_mostReserved;
}

bool CMemoryBudget::GrowingWaits() const {
  const std::lock_guard lock(m_mutex);
  return m_growerWaiting;
}

Status CMemoryBudget::Refusal(std::uint64_t bytes, bool atLeast) const {
  const std::string limit = m_pictureLimit < m_limit
                                ? "the limit of " + std::to_string(m_pictureLimit / kMegabyte) + " MB for one picture"
                                : "the memory limit of " + std::to_string(m_limit / kMegabyte) + " MB";
  std::string reason = atLeast ? "needs more than " + limit
                               : "needs " + std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB, more than " + limit;
  if (!m_howToRaise.empty()) reason += " (" + m_howToRaise + ")";
  return Status::TooLarge(std::move(reason));
}

void CMemoryBudget::Take(std::uint64_t bytes) {
  m_reserved += bytes;
  m_mostReserved = std::max(m_mostReserved, m_reserved);
}

Status CMemoryBudget::Reserve(std::uint64_t bytes, CMemoryReservation& reservation) {
  // Must come before the lock: GiveBack takes the same mutex, which is not recursive.
  reservation.Release();
  if (bytes > m_pictureLimit) return Refusal(bytes, false);
  std::unique_lock lock(m_mutex);
  // Each job holds one reservation at most, so whoever waits is served once
  // the jobs running before it finish; a growing one that waits for room
  // is served first, as it cannot give back what it holds.
  m_freed.wait(lock, [&] { return !m_growerWaiting && m_reserved + bytes <= m_limit; });
  Take(bytes);
  reservation.m_budget = this;
  reservation.m_bytes = bytes;
  return Status::Ok();
}

Status CMemoryBudget::Grow(std::uint64_t bytes, CMemoryReservation& reservation, Growth growth) {
  const bool started = reservation.m_budget == this && reservation.m_growing;
  if (!started) reservation.Release();
  if (bytes > m_pictureLimit) {
    reservation.Release();
    return Refusal(bytes, growth == Growth::kSoFar);
  }
  std::unique_lock lock(m_mutex);
  if (!started) {
    // Nobody else holding and waiting: this one may wait while it holds.
    m_freed.wait(lock, [&] { return !m_growing; });
    m_growing = true;
    reservation.m_budget = this;
    reservation.m_growing = true;
  }
  if (bytes > reservation.m_bytes) {
    // Only the difference is waited for: holding 10 MB and told 16, it needs room for 6.
    const std::uint64_t lacking = bytes - reservation.m_bytes;
    m_growerWaiting = true;
    m_freed.wait(lock, [&] { return m_reserved + lacking <= m_limit; });
    m_growerWaiting = false;
    Take(lacking);
  } else {
    m_reserved -= reservation.m_bytes - bytes;
  }
  reservation.m_bytes = bytes;
  if (growth == Growth::kWhole) {
    m_growing = false;
    reservation.m_growing = false;
  }
  lock.unlock();
  // Those that waited behind the growing one, for what it gave back, or
  // for the turn to grow.
  m_freed.notify_all();
  return Status::Ok();
}

void CMemoryBudget::GiveBack(CMemoryReservation& reservation) {
  {
    const std::lock_guard lock(m_mutex);
    m_reserved -= reservation.m_bytes;
    // A reservation dropped before its kWhole call passes the turn on here; otherwise the next one
    // to start growing would wait forever.
    if (reservation.m_growing) m_growing = false;
  }
  m_freed.notify_all();
}

}  // namespace tavrel
