/*
 * Keeps one process-wide count of free workers and runs ranges of indices on the threads a lease
 * pays for. A lease takes its count from the free workers under the budget's mutex and returns it
 * when shrunk or destroyed. A crew turns that count into threads, and its Run publishes a range,
 * works on it too and waits for the workers to finish.
 */
#include "image/thread_budget.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "image/decode_stop.h"

namespace tavrel {

namespace {

struct Budget {
  std::mutex mutex;
  // hardware_concurrency may return 0 when the number is unknown.
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  unsigned free = workers;
  unsigned decodes = 1;
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

}  // namespace

unsigned WorkerBudget() {
  Budget& budget = TheBudget();
  const std::lock_guard lock(budget.mutex);
  return budget.workers;
}

void SetWorkerBudget(unsigned workers) {
  Budget& budget = TheBudget();
  const std::lock_guard lock(budget.mutex);
  // Workers out on leases stay counted: with 8 workers and 2 free, a new budget of 4 finds 6 held
  // and leaves 0 free.
  const unsigned held = budget.workers - std::min(budget.free, budget.workers);
  budget.workers = workers;
  budget.free = workers > held ? workers - held : 0;
}

void SetConcurrentDecodes(unsigned decodes) {
  Budget& budget = TheBudget();
  const std::lock_guard lock(budget.mutex);
  budget.decodes = std::max(1u, decodes);
}

CWorkerLease::CWorkerLease(unsigned most) {
  Budget& budget = TheBudget();
  const std::lock_guard lock(budget.mutex);
  // Rounded up: 8 workers for 3 decodes give a share of 3, so three leases get 3, 3 and 2.
  const unsigned share = (budget.workers + budget.decodes - 1) / budget.decodes;
  m_count = std::min({most, share, budget.free});
  budget.free -= m_count;
}

CWorkerLease::~CWorkerLease() { Keep(0); }

void CWorkerLease::Keep(unsigned count) {
  if (count >= m_count) return;
  Budget& budget = TheBudget();
  const std::lock_guard lock(budget.mutex);
  budget.free += m_count - count;
  m_count = count;
}

CWorkerCrew::CWorkerCrew(CWorkerLease& lease) {
  // Either exception leaves the threads already started in m_threads.
  try {
    m_threads.reserve(lease.Count());
    for (unsigned t = 1; t <= lease.Count(); ++t) m_threads.emplace_back(&CWorkerCrew::Work, this, t);
  } catch (const std::system_error&) {  // the system starts no more threads
  } catch (const std::bad_alloc&) {
  }
  lease.Keep(static_cast<unsigned>(m_threads.size()));
}

CWorkerCrew::~CWorkerCrew() {
  {
    const std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

bool CWorkerCrew::Run(std::uint32_t begin, std::uint32_t end,
                      const std::function<void(std::uint32_t, unsigned)>& task) {
  // Workers read these fields only after seeing the new m_range under m_mutex, which orders the
  // writes before their reads.
  m_task = &task;
  m_end = end;
  m_next = begin;
  m_stopped = false;
  if (!m_threads.empty()) {
    {
      const std::lock_guard lock(m_mutex);
      m_busy = static_cast<unsigned>(m_threads.size());
      ++m_range;
    }
    m_wake.notify_all();
  }
  RunTasks(0);
  std::unique_lock lock(m_mutex);
  // A worker may still be inside its last task, using the caller's `task`.
  m_done.wait(lock, [this] { return m_busy == 0; });
  return !m_stopped;
}

void CWorkerCrew::Work(unsigned thread) {
  for (std::uint64_t seen = 0;;) {
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_closing || m_range != seen; });
      if (m_closing) return;
      seen = m_range;
    }
    RunTasks(thread);
    const std::lock_guard lock(m_mutex);
    if (--m_busy == 0) m_done.notify_one();
  }
}

void CWorkerCrew::RunTasks(unsigned thread) {
  // Each thread's last fetch_add overshoots m_end; 64 bits keep that from wrapping to index 0.
  for (std::uint64_t index; (index = m_next.fetch_add(1)) < m_end;) {
    if (DecodeStopRequested()) {
      m_stopped = true;
      return;
    }
    (*m_task)(static_cast<std::uint32_t>(index), thread);
  }
}

}  // namespace tavrel
