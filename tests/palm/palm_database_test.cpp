/*
 * Checks the bytes a Palm database writes: a 78-byte header, an 8-byte entry for each record, two
 * zero bytes, then the record data back to back. A test builds a database on a clock it controls,
 * adds records or sets fields, and turns it into a byte vector that is compared at fixed offsets.
 * The clock matters twice, for the dates and for the random draw behind the seed and the record
 * IDs, so tests fix the time or set the draw themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "image/memory.h"
#include "palm/clock.h"
#include "palm/palm_database.h"
#include "tests/palm/palm_test_helpers.h"

namespace tavrel {
namespace {

using test::Big32;
using test::Bytes;
using test::Slice;

// 2000-01-01 00:00:00 UTC.
constexpr std::int64_t kMillennium = 946684800;
// The record sizes of a drawing document.
constexpr std::array<std::int32_t, 6> kDocumentRecordSizes = {164, 2860, 1, 960, 22420, 2820};

// The buffer starts as 0xAA rather than zero, so a byte that WriteTo leaves unwritten shows up
// wherever a test expects zeros.
Bytes Serialize(CPalmDatabase& database) {
  Bytes file(database.GetFileSize(), 0xAA);
  database.WriteTo(file.data());
  return file;
}

// A clock the test can move between construction and writing.
class CSettableClock : public CClock {
 public:
  // Changing this after a database was built on the clock is seen by that database, which is how a
  // test tells a time read early from one read late.
  std::int64_t seconds = 0;
  std::int64_t Now() const override { return seconds; }
};

// Record i is filled with 0x10 + i, so a record written at a wrong offset or with a wrong length
// brings a neighbour's value into the compared slice. A failed ASSERT leaves only this helper, not
// the calling test.
void AddDocumentSizedRecords(CPalmDatabase& database) {
  for (std::size_t i = 0; i < kDocumentRecordSizes.size(); ++i) {
    const Bytes record(kDocumentRecordSizes[i], static_cast<std::uint8_t>(0x10 + i));
    ASSERT_TRUE(database.AddRecord(record.data(), static_cast<std::int32_t>(record.size())));
  }
}

TEST(PalmDatabase, WithoutRecordsIsTheHeaderAndTwoZeroBytes) {
  const CFixedClock clock(kMillennium);
  CPalmDatabase database(clock);
  database.SetType(FourCC("Show"));
  database.SetCreator(FourCC("ZKPR"));
  // Fixes the draw at 0 so the seed field at offset 68 is zero too; otherwise it would be drawn
  // from the clock.
  database.SetRandomDraw(0);
  ASSERT_EQ(database.GetFileSize(), 80u);
  const Bytes file = Serialize(database);
  ASSERT_EQ(file.size(), 80u);
  // Everything but the dates, type and creator is zero, the count included.
  Bytes expected(80, 0);
  // The length is given as 4 because the big-endian date ends in a zero byte, which a string copy
  // would drop.
  for (std::size_t at : {36, 40, 44}) std::memcpy(&expected[at], "\xB4\x92\xF4\x00", 4);
  std::memcpy(&expected[60], "ShowZKPR", 8);
  EXPECT_EQ(file, expected);
}

TEST(PalmDatabase, NameIsCutTo31BytesAndAlwaysEndsInZero) {
  struct Case {
    const char* what;
    std::vector<std::string> namesSetInTurn;  // the last one counts
    std::string stored;
  };
  const std::string forty(40, 'N');
  const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyz01234";
  const Case cases[] = {
      {"40 bytes", {forty}, forty.substr(0, 31)},
      {"exactly 31 bytes", {thirtyOne}, thirtyOne},
      {"empty", {""}, ""},
      {"none", {}, ""},
      {"shorter after longer", {forty, "Tiny"}, "Tiny"},
  };
  for (const Case& c : cases) {
    const CFixedClock clock(0);
    CPalmDatabase database(clock);
    for (const std::string& name : c.namesSetInTurn) database.SetName(name.c_str());
    // All 32 bytes are compared, so after "Tiny" the other 28 must be zero, with nothing left of
    // the longer name set before it.
    Bytes expected(32, 0);
    std::memcpy(expected.data(), c.stored.data(), c.stored.size());
    EXPECT_EQ(Slice(Serialize(database), 0, 32), expected) << c.what;
  }
}

TEST(PalmDatabase, DrawingDocumentRecordsLandAtTheirOffsets) {
  const CFixedClock clock(kMillennium);
  CPalmDatabase database(clock);
  AddDocumentSizedRecords(database);
  // 78 + 6 * 8 + 2 = 128 bytes come before the data, and the six records add 29225.
  ASSERT_EQ(database.GetFileSize(), 29353u);
  const Bytes file = Serialize(database);
  ASSERT_EQ(file.size(), 29353u);
  EXPECT_EQ(Slice(file, 76, 2), (Bytes{0x00, 0x06}));
  // The two zero bytes sit at 126, right after the sixth entry, and the first record follows at
  // 128.
  EXPECT_EQ(Slice(file, 78 + 8 * 6, 2), (Bytes{0x00, 0x00}));
  const std::array<std::uint32_t, 6> offsets = {128, 292, 3152, 3153, 4113, 26533};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(Big32(file, 78 + 8 * i), offsets[i]) << "record " << i;
    EXPECT_EQ(file[78 + 8 * i + 4], 0) << "attributes of record " << i;
    // The record's bytes run from its offset for its length, nothing between.
    const std::size_t end = offsets[i] + kDocumentRecordSizes[i];
    EXPECT_EQ(Slice(file, offsets[i], kDocumentRecordSizes[i]), Bytes(kDocumentRecordSizes[i], 0x10 + i))
        << "record " << i;
    // The last record has no successor; its end, 26533 + 2820 = 29353, is the file size checked
    // above.
    if (i + 1 < offsets.size()) {
      EXPECT_EQ(end, offsets[i + 1]);
    }
  }
}

// The IDs start from ((r + 1) << 9) cut to 24 bits, and record i gets that base plus i + 1. For r
// = 12345 the base is 12346 * 512 = 0x607400, so the first ID is 60 74 01. For r = 32767 it is
// 2^24, which is cut to 0.
TEST(PalmDatabase, SeedAndUniqueIdsFollowTheDrawnValue) {
  struct Case {
    std::uint16_t r;
    Bytes seed;
    Bytes idPrefix;  // the two high bytes of every unique ID
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x02}},
      {12345, {0x00, 0x00, 0x30, 0x39}, {0x60, 0x74}},
      {32767, {0x00, 0x00, 0x7F, 0xFF}, {0x00, 0x00}},  // base wraps to 0
  };
  for (const Case& c : cases) {
    const CFixedClock clock(kMillennium);
    CPalmDatabase database(clock);
    AddDocumentSizedRecords(database);
    database.SetRandomDraw(c.r);
    const Bytes file = Serialize(database);
    EXPECT_EQ(Slice(file, 68, 4), c.seed) << "r = " << c.r;
    for (std::uint8_t i = 0; i < 6; ++i) {
      const Bytes id = {c.idPrefix[0], c.idPrefix[1], static_cast<std::uint8_t>(i + 1)};
      // An entry holds a 4-byte offset, one attribute byte and then the 3-byte ID, hence the + 5.
      EXPECT_EQ(Slice(file, 78 + 8 * i + 5, 3), id) << "r = " << c.r << ", record " << int(i);
    }
  }
}

TEST(PalmTime, CountsFrom1904AndWrapsAt32Bits) {
  struct Case {
    std::int64_t unixSeconds;
    std::uint32_t palmTime;
  };
  // Palm time is the Unix time plus 2082844800, kept modulo 2^32. The third case adds up to
  // exactly 2^32 and gives 0; the fourth is 5 seconds past a full wrap of the Unix time and gives
  // 2082844805.
  for (const Case& c : {Case{0, 2082844800u}, Case{kMillennium, 0xB492F400u},
                        Case{4294967296 - 2082844800, 0u},  // 2040-02-06 06:28:16
                        Case{4294967296 + 5, 2082844805u}}) {
    EXPECT_EQ(PalmTimeFromUnix(c.unixSeconds), c.palmTime) << c.unixSeconds;
  }
}

TEST(PalmDatabase, DatesAreTakenAtConstructionAndTheSeedAtWriting) {
  CSettableClock clock;
  clock.seconds = kMillennium;
  CPalmDatabase database(clock);
  clock.seconds = kMillennium + 3600;
  const Bytes file = Serialize(database);
  for (std::size_t at : {36, 40, 44}) EXPECT_EQ(Slice(file, at, 4), (Bytes{0xB4, 0x92, 0xF4, 0x00})) << at;
  // The expected seed is the first draw of a generator seeded with the later time; a seed taken at
  // construction would come from the time an hour earlier.
  CRandomGenerator generator(static_cast<std::uint32_t>(kMillennium + 3600));
  EXPECT_EQ(Big32(file, 68), static_cast<std::uint32_t>(generator.Next()));
}

// Each step computes state * 214013 + 2531011 in 32 bits and returns bits 16 to 30. From seed 0
// the state becomes 2531011, and 2531011 >> 16 is 38.
TEST(RandomGenerator, FollowsTheClassicLinearCongruentialRule) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::int32_t> values;
  };
  // The generator's well-known first values for seeds 0 and 1.
  for (const Case& c : {Case{0, {38, 7719, 21238, 2437}}, Case{1, {41, 18467, 6334, 26500, 19169}}}) {
    CRandomGenerator generator(c.seed);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(generator.Next(), c.values[i]) << c.seed << "/" << i;
  }
  // The seed is the Unix second cut to 32 bits: a time past 2106 seeds as its low word.
  const std::int64_t late = (std::int64_t(1) << 32) + kMillennium;
  const CFixedClock lateClock(late);
  CPalmDatabase lateDatabase(lateClock);
  CRandomGenerator generator(static_cast<std::uint32_t>(kMillennium));
  EXPECT_EQ(Big32(Serialize(lateDatabase), 68), static_cast<std::uint32_t>(generator.Next()));
}

TEST(PalmDatabase, WritesWithinOneSecondDrawTheSameSeed) {
  const CFixedClock clock(kMillennium + 17);
  CPalmDatabase first(clock), second(clock);
  AddDocumentSizedRecords(first);
  AddDocumentSizedRecords(second);
  const Bytes a = Serialize(first);
  EXPECT_EQ(a, Serialize(second));
  // The first database is written a second time here, so its draw must start afresh from the clock
  // instead of continuing an earlier sequence.
  EXPECT_EQ(a, Serialize(first)) << "writing twice changes nothing";

  const CFixedClock nextSecond(kMillennium + 18);
  CPalmDatabase third(nextSecond);
  // Only the seed is compared, since the dates differ anyway. Seeds one apart put the first states
  // 214013 apart, more than three times 65536, so the draws cannot be equal.
  EXPECT_NE(Slice(Serialize(third), 68, 4), Slice(a, 68, 4));
}

TEST(PalmDatabase, KeepsItsOwnCopyOfEveryRecord) {
  const CFixedClock clock(0);
  CPalmDatabase database(clock);
  auto* bytes = static_cast<std::uint8_t*>(AllocBlock(3));
  std::memcpy(bytes, "abc", 3);
  ASSERT_TRUE(database.AddRecord(bytes, 3));
  // The source is changed and freed before the write, so a database that kept only the pointer
  // would not give back "abc". With one record the data starts at 78 + 8 + 2 = 88.
  bytes[0] = 'X';
  FreeBlock(bytes);
  EXPECT_EQ(Slice(Serialize(database), 88, 3), (Bytes{'a', 'b', 'c'}));
}

TEST(PalmDatabase, RefusesARecordItCannotHold) {
  const CFixedClock clock(0);
  CPalmDatabase database(clock);
  const std::uint8_t byte = 7;
  {
    CAllocationFailure noMemory(0);
    EXPECT_FALSE(database.AddRecord(&byte, 1));
  }
  // A refused record must leave no trace: no entry in the list and no growth of the file.
  EXPECT_TRUE(database.Records().empty());
  EXPECT_EQ(database.GetFileSize(), 80u);
  EXPECT_FALSE(database.AddRecord(&byte, -1));

  // The record count is a 16-bit field.
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(database.AddRecord(&byte, 1));
  EXPECT_FALSE(database.AddRecord(&byte, 1));
  const Bytes file = Serialize(database);
  EXPECT_EQ(Slice(file, 76, 2), (Bytes{0xFF, 0xFF}));
  // Each one-byte record costs 9 bytes, 8 for its entry and 1 for its data; the refused ones add
  // nothing.
  EXPECT_EQ(file.size(), 80u + 9u * 65535u);
}

}  // namespace
}  // namespace tavrel
