// The run's thread budget: leases share the workers among the pictures
// decoded at once and never hand out more than there are; a crew runs
// every task of a range exactly once, on at most its lease's workers and
// the calling thread.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "image/thread_budget.h"

namespace tavrel::test {
namespace {

// Sets the budget for one test and puts the machine's back.
class ThreadBudget : public ::testing::Test {
 protected:
  void SetUp() override { m_cores = WorkerBudget(); }
  void TearDown() override {
    SetWorkerBudget(m_cores);
    SetConcurrentDecodes(1);
  }

 private:
  unsigned m_cores = 0;
};

TEST_F(ThreadBudget, LeasesShareTheWorkersAndNeverExceedThem) {
  SetWorkerBudget(8);
  SetConcurrentDecodes(3);  // a share of 3, rounded up
  std::vector<std::unique_ptr<CWorkerLease>> leases;
  unsigned held = 0;
  for (int i = 0; i < 4; ++i) {
    leases.push_back(std::make_unique<CWorkerLease>());
    held += leases.back()->Count();
  }
  EXPECT_EQ(leases[0]->Count(), 3u);
  EXPECT_EQ(leases[2]->Count(), 2u);  // what is left
  EXPECT_EQ(leases[3]->Count(), 0u);
  EXPECT_EQ(held, 8u);
  leases[0]->Keep(1);
  EXPECT_EQ(CWorkerLease(CWorkerLease::kAny).Count(), 2u);  // the two given back
  leases.clear();
  SetConcurrentDecodes(1);
  EXPECT_EQ(CWorkerLease().Count(), 8u);  // a single picture gets them all
  EXPECT_EQ(CWorkerLease(5).Count(), 5u);
}

TEST_F(ThreadBudget, ACrewRunsEveryTaskOnceOnItsThreads) {
  for (const unsigned workers : {0u, 1u, 4u}) {
    SetWorkerBudget(workers);
    CWorkerLease lease;
    CWorkerCrew crew(lease);
    EXPECT_EQ(crew.Threads(), workers + 1);
    for (const std::uint32_t tasks : {0u, 1u, 1000u}) {
      std::vector<std::atomic<int>> runs(tasks + 10);
      std::atomic<unsigned> highestThread{0};
      ASSERT_TRUE(crew.Run(10, 10 + tasks, [&](std::uint32_t index, unsigned thread) {
        ++runs[index];
        for (unsigned seen = highestThread; thread > seen && !highestThread.compare_exchange_weak(seen, thread);) {
        }
      }));
      for (std::uint32_t i = 0; i < tasks + 10; ++i) EXPECT_EQ(runs[i], i < 10 ? 0 : 1) << i;
      EXPECT_LT(highestThread, crew.Threads());
    }
  }
}

}  // namespace
}  // namespace tavrel::test
