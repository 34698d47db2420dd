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
      // Needs run 30, 40, 50, 60 MB and repeat. Reserve blocks until the need fits; a refused job
      // returns without counting, which the total of 12 would reveal.
      if (!budget.Reserve((30 + 10 * (i % 4)) * kMegabyte, reservation)) return;
      // Checked while this job holds its share, and noted in an atomic flag for the main thread to
      // test.
      if (budget.Reserved() > budget.Limit()) overdrawn = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++finished;
    });
  for (std::thread& job : jobs) job.join();
  EXPECT_EQ(finished, 12);
  EXPECT_FALSE(overdrawn);
  EXPECT_LE(budget.MostReserved(), 100 * kMegabyte);
  EXPECT_GE(budget.MostReserved(), 60 * kMegabyte) << "jobs ran side by side";
  // Each reservation gives its bytes back when its thread's function ends, after the count goes
  // up, so this holds once all are joined.
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudget, AJobAboveTheLimitFailsAtOnceWithTheReason) {
  CMemoryBudget budget(100 * kMegabyte);
  CMemoryReservation held;
  ASSERT_TRUE(budget.Reserve(90 * kMegabyte, held));
  CMemoryReservation reservation;
  // One byte over the limit can never fit, so it fails without waiting for the 90 MB held. The
  // message rounds up: 100 MB and one byte reads as 101 MB.
  const Status status = budget.Reserve(100 * kMegabyte + 1, reservation);
  EXPECT_EQ(status.kind(), StatusKind::kTooLarge);
  EXPECT_EQ(status.reason(), "needs 101 MB, more than the memory limit of 100 MB");
  EXPECT_EQ(reservation.Bytes(), 0u);
  // The whole limit is a need that fits, once the other job is done.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.Release();
  });
  // Blocks while the 90 MB are held, until the other thread releases them.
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
  EXPECT_EQ(CMemoryBudget().PictureLimit(), std::min(limit, CMemoryBudget::kDefaultPictureLimit));
}

// Each refusal names the limit it is more than, and ends in the front
// end's words for raising it.
TEST(MemoryBudget, ARefusalNamesTheLimitItHitAndHowToRaiseIt) {
  struct Case {
    std::uint64_t limit, pictureLimit, need;
    bool grown;  // a need known so far (Grow with kSoFar)
    const char* reason;
  };
  const Case cases[] = {
      {100 * kMegabyte, 100 * kMegabyte, 101 * kMegabyte, false,
       "needs 101 MB, more than the memory limit of 100 MB (raise it)"},
      {1000 * kMegabyte, 300 * kMegabyte, 400 * kMegabyte, false,
       "needs 400 MB, more than the limit of 300 MB for one picture (raise it)"},
      {100 * kMegabyte, 300 * kMegabyte, 101 * kMegabyte, true, "needs more than the memory limit of 100 MB (raise it)"},
      {1000 * kMegabyte, 300 * kMegabyte, 301 * kMegabyte, true,
       "needs more than the limit of 300 MB for one picture (raise it)"},
  };
  for (const Case& c : cases) {
    CMemoryBudget budget(c.limit, c.pictureLimit, "raise it");
    EXPECT_EQ(budget.PictureLimit(), std::min(c.limit, c.pictureLimit));
    CMemoryReservation reservation;
    const Status status = c.grown ? budget.Grow(c.need, reservation, CMemoryBudget::Growth::kSoFar)
                                  : budget.Reserve(c.need, reservation);
    EXPECT_EQ(status.kind(), StatusKind::kTooLarge);
    EXPECT_EQ(status.reason(), c.reason);
    EXPECT_EQ(reservation.Bytes(), 0u);
    EXPECT_EQ(budget.Reserved(), 0u);
  }
}

// A reservation that grows as a pipe is read waits for room while it holds
// what it has: one grows at a time, and a fixed reservation that would take
// the room it waits for waits behind it, so that neither waits for ever.
TEST(MemoryBudget, OneReservationGrowsAtATimeAndIsServedFirst) {
  using Growth = CMemoryBudget::Growth;
  CMemoryBudget budget(100 * kMegabyte);
  CMemoryReservation fixed, growing, second, late;
  ASSERT_TRUE(budget.Reserve(60 * kMegabyte, fixed));
  ASSERT_TRUE(budget.Grow(30 * kMegabyte, growing, Growth::kSoFar));
  EXPECT_TRUE(growing.Growing());
  std::atomic<bool> grown = false, secondStarted = false, lateServed = false;
  std::thread grower([&] {
    EXPECT_TRUE(budget.Grow(70 * kMegabyte, growing, Growth::kSoFar));  // waits for `fixed`
    grown = true;
  });
  std::thread other([&] {
    EXPECT_TRUE(budget.Grow(10 * kMegabyte, second, Growth::kSoFar));  // waits for `growing` to settle
    secondStarted = true;
  });
  while (budget.Reserved() != 90 * kMegabyte || !budget.GrowingWaits()) std::this_thread::yield();
  std::thread lateComer([&] {
    EXPECT_TRUE(budget.Reserve(10 * kMegabyte, late));  // fits, but the growing one waits for room
    lateServed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(grown);
  EXPECT_FALSE(secondStarted);
  EXPECT_FALSE(lateServed);
  fixed.Release();
  grower.join();
  EXPECT_EQ(growing.Bytes(), 70 * kMegabyte);
  EXPECT_FALSE(secondStarted) << "the first still grows";
  // Its whole need known, it gives back what it held beyond it and settles.
  ASSERT_TRUE(budget.Grow(50 * kMegabyte, growing, Growth::kWhole));
  EXPECT_FALSE(growing.Growing());
  other.join();
  lateComer.join();
  EXPECT_TRUE(second.Growing());
  EXPECT_EQ(budget.Reserved(), 70 * kMegabyte);
  EXPECT_LE(budget.MostReserved(), 100 * kMegabyte);
  second.Release();
  // Given back, a growing reservation lets another grow.
  EXPECT_TRUE(budget.Grow(kMegabyte, late, Growth::kSoFar));
  EXPECT_EQ(budget.Reserved(), 50 * kMegabyte + kMegabyte);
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
