#include "pipeline/memory_budget.h"

#include <algorithm>
#include <string>

#include <unistd.h>

namespace tavrel {

namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;

}  // namespace

void CMemoryReservation::Release() {
  if (m_budget) m_budget->GiveBack(m_bytes);
  m_budget = nullptr;
  m_bytes = 0;
}

std::uint64_t CMemoryBudget::DefaultLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return kDefaultMaxBytes;
  return std::min(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2, kDefaultMaxBytes);
}

std::uint64_t CMemoryBudget::Reserved() const {
  const std::lock_guard lock(m_mutex);
  return m_reserved;
}

std::uint64_t CMemoryBudget::MostReserved() const {
  const std::lock_guard lock(m_mutex);
  return m_mostReserved;
}

Status CMemoryBudget::Reserve(std::uint64_t bytes, CMemoryReservation& reservation) {
  reservation.Release();
  std::unique_lock lock(m_mutex);
  // Each job holds one reservation at most, so whoever waits is served once
  // the jobs running before it finish.
  m_freed.wait(lock, [&] { return bytes > m_limit || m_reserved + bytes <= m_limit; });
  if (bytes > m_limit)
    return Status::TooLarge("needs " + std::to_string((bytes + kMegabyte - 1) / kMegabyte) +
                            " MB, more than the memory limit of " + std::to_string(m_limit / kMegabyte) + " MB");
  m_reserved += bytes;
  m_mostReserved = std::max(m_mostReserved, m_reserved);
  reservation.m_budget = this;
  reservation.m_bytes = bytes;
  return Status::Ok();
}

void CMemoryBudget::GiveBack(std::uint64_t bytes) {
  {
    const std::lock_guard lock(m_mutex);
    m_reserved -= bytes;
  }
  m_freed.notify_all();
}

}  // namespace tavrel
