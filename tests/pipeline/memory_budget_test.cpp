// The memory budget shared by a run's conversions.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "image/picture_file.h"
#include "pipeline/conversion_state.h"
#include "pipeline/memory_budget.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;

TEST(MemoryBudget, JobsNeedingMoreTogetherTakeTurnsAndAllFinish) {
  // Twelve jobs of 30 to 60 MB under a limit of 100 MB: at most a few at
  // once, none refused, all of it given back in the end.
  CMemoryBudget budget(100 * kMegabyte);
  std::atomic<int> finished = 0;
  std::atomic<bool> overdrawn = false;
  std::vector<std::thread> jobs;
  for (int i = 0; i < 12; ++i)
    jobs.emplace_back([&, i] {
      CMemoryReservation reservation;
      if (!budget.Reserve((30 + 10 * (i % 4)) * kMegabyte, reservation)) return;
      if (budget.Reserved() > budget.Limit()) overdrawn = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++finished;
    });
  for (std::thread& job : jobs) job.join();
  EXPECT_EQ(finished, 12);
  EXPECT_FALSE(overdrawn);
  EXPECT_LE(budget.MostReserved(), 100 * kMegabyte);
  EXPECT_GE(budget.MostReserved(), 60 * kMegabyte) << "jobs ran side by side";
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudget, AJobAboveTheLimitFailsAtOnceWithTheReason) {
  CMemoryBudget budget(100 * kMegabyte);
  CMemoryReservation held;
  ASSERT_TRUE(budget.Reserve(90 * kMegabyte, held));
  CMemoryReservation reservation;
  const Status status = budget.Reserve(100 * kMegabyte + 1, reservation);
  EXPECT_EQ(status.kind(), StatusKind::kTooLarge);
  EXPECT_EQ(status.reason(), "needs 101 MB, more than the memory limit of 100 MB");
  EXPECT_EQ(reservation.Bytes(), 0u);
  // The whole limit is a need that fits, once the other job is done.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.Release();
  });
  EXPECT_TRUE(budget.Reserve(100 * kMegabyte, reservation));
  other.join();
  EXPECT_EQ(budget.Reserved(), 100 * kMegabyte);
  reservation.Release();
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudget, TheDefaultIsHalfThePhysicalMemoryAtMost4Gigabytes) {
  const std::uint64_t limit = CMemoryBudget::DefaultLimit();
  EXPECT_GT(limit, 0u);
  EXPECT_LE(limit, std::uint64_t{4} << 30);
  EXPECT_EQ(CMemoryBudget().Limit(), limit);
}

// A load reserves from the budget its choice names, the run's, and from
// one of the state's own without.
TEST(MemoryBudget, ALoadReservesFromTheBudgetItsChoiceNames) {
  const std::vector<std::uint8_t> gif = test::OneImageGif(2, 1, 0, 0, false, {{0, 1}});
  CConversionState state;
  ASSERT_TRUE(state.Create());
  CMemoryBudget roomy(100 * kMegabyte), tight(1);
  ConversionChoice choice;
  choice.budget = &roomy;
  ASSERT_TRUE(state.LoadPictureBytes(gif, choice));
  EXPECT_EQ(roomy.MostReserved(), DecodePictureBytes(gif)->MemoryNeed(false));
  EXPECT_EQ(roomy.Reserved(), 0u) << "given back after the load";
  choice.budget = &tight;
  EXPECT_EQ(state.LoadPictureBytes(gif, choice).reason(), "needs 1 MB, more than the memory limit of 0 MB");
  EXPECT_TRUE(state.LoadPictureBytes(gif));
}

}  // namespace
}  // namespace tavrel
