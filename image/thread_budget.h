#pragma once
// The threads the decoding libraries work on. One budget for the process,
// as many workers as the machine has cores, shared by the pictures decoded
// at once, each of which runs on a thread of its own. A decode takes a
// lease of its share of the workers that are free, and every thread a
// library starts for it (libjxl's runner, libheif's tiles, the AV1
// decoder's own) comes out of that lease: a run of J pictures at once has
// at most cores + J threads, however many each library would start by
// itself (one per core per picture). A worker the system will not start
// (a process limit) shrinks the lease, and the decode goes on with the
// workers it has, down to none: the decoding thread then does all the work.
//
//   CWorkerLease   a count of workers held for one decode
//   CWorkerCrew    the threads of a lease, started once for the decode,
//                  which run ranges of tasks with the decoding thread

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

// The workers of the whole run: the machine's cores unless set.
unsigned WorkerBudget();
void SetWorkerBudget(unsigned workers);

// How many pictures are decoded at once: 1 unless set (the window, a
// single picture, which then gets every worker). A decode's share is the
// budget divided by it, rounded up, so that the run's threads stay within
// cores + decodes.
void SetConcurrentDecodes(unsigned decodes);

class CWorkerLease {
 public:
  static constexpr unsigned kAny = ~0u;

  // Takes up to `most` workers: the decode's share, or what is free when
  // less is.
  explicit CWorkerLease(unsigned most = kAny);
  ~CWorkerLease();
  CWorkerLease(const CWorkerLease&) = delete;
  CWorkerLease& operator=(const CWorkerLease&) = delete;

  unsigned Count() const { return m_count; }
  // Gives back all but `count` of the workers, when only that many could
  // be started; never raises the count.
  void Keep(unsigned count);

 private:
  unsigned m_count = 0;
};

class CWorkerCrew {
 public:
  // Starts the lease's workers; when the system starts fewer, the lease
  // keeps only those.
  explicit CWorkerCrew(CWorkerLease& lease);
  // Stops and joins the workers.
  ~CWorkerCrew();
  CWorkerCrew(const CWorkerCrew&) = delete;
  CWorkerCrew& operator=(const CWorkerCrew&) = delete;

  // The threads that run tasks: the workers and the calling thread.
  unsigned Threads() const { return static_cast<unsigned>(m_threads.size()) + 1; }

  // Runs task(index, thread) for every index from `begin` up to `end` on
  // the workers and the calling thread (threads 0 to Threads() - 1, the
  // calling thread being 0) and returns when every one has finished.
  // False when a stop was requested (image/decode_stop.h): the indices not
  // yet begun are not run. One Run at a time; a task must not throw.
  bool Run(std::uint32_t begin, std::uint32_t end, const std::function<void(std::uint32_t, unsigned)>& task);

 private:
  void Work(unsigned thread);
  void RunTasks(unsigned thread);

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake;  // a new range, or the end
  std::condition_variable m_done;  // every worker is through the range
  std::uint64_t m_range = 0;       // counts the ranges handed out
  unsigned m_busy = 0;             // workers still in the current range
  bool m_closing = false;

  const std::function<void(std::uint32_t, unsigned)>* m_task = nullptr;
  std::uint64_t m_end = 0;
  std::atomic<std::uint64_t> m_next{0};
  std::atomic<bool> m_stopped{false};
};

}  // namespace tavrel
