// The conversion state: a load replaces everything or nothing, and the
// drawing file written from it is the document of the loaded picture.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "color/octree.h"
#include "color/system_palette.h"
#include "image/memory.h"
#include "image/resample.h"
#include "palm/drawing_document.h"
#include "pipeline/conversion_state.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kNow = 946684800;  // 2000-01-01 00:00:00 UTC

// Everything a load produces, copied out for comparing.
struct StateSnapshot {
  bool loaded;
  Bytes preview, thumbnail;
  std::vector<test::Rgb> palette;
  bool operator==(const StateSnapshot&) const = default;
};

Bytes Pixels(const CPixelImage& image) {
  Bytes bytes;
  for (std::int32_t y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.Row(y), image.Row(y) + 3 * image.width);
  return bytes;
}

StateSnapshot Snapshot(const CConversionState& state) {
  StateSnapshot snapshot{state.IsLoaded(), {}, {}, {}};
  if (!state.IsLoaded()) return snapshot;
  snapshot.preview = Pixels(state.Preview());
  snapshot.thumbnail = Pixels(state.Thumbnail());
  for (std::uint16_t i = 0; i < state.AdaptivePalette()->EntryCount(); ++i)
    snapshot.palette.push_back(test::EntryOf(*state.AdaptivePalette(), i));
  return snapshot;
}

void MakeGradient(CPixelImage& image, std::int32_t width, std::int32_t height, std::uint32_t tint) {
  test::MakeImage(image, width, height, [&](std::int32_t x, std::int32_t top) {
    return ((x * 255 / width) << 16 | (top * 255 / height) << 8 | tint) & 0xFFFFFF;
  });
}

Bytes BuildFile(const CConversionState& state, std::string_view name) {
  CMemoryBlock file;
  const CFixedClock clock(kNow);
  EXPECT_TRUE(state.BuildDrawingFile(name, file, clock));
  return Bytes(file.Data(), file.Data() + file.Size());
}

class ConversionState : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeGradient(m_first, 1001, 860, 40);
    test::MakeImage(m_second, 300, 300, test::ScrambledColor);
  }
  CPixelImage m_first, m_second;
  CConversionState m_state;
};

TEST_F(ConversionState, ALoadIsTheCoreStepsInOrder) {
  ASSERT_TRUE(m_state.LoadImage(m_first));
  ASSERT_TRUE(m_state.IsLoaded());

  // The same steps by hand: the thumbnail comes from the preview before the
  // preview is reduced to its palette.
  CImageCanvas preview, thumbnail;
  ASSERT_TRUE(preview.Create(kPreviewWidth, kPreviewHeight) && thumbnail.Create(kThumbnailSide, kThumbnailSide));
  ASSERT_TRUE(test::SumPreview(m_first, preview));
  ASSERT_TRUE(MakeThumbnail(preview, thumbnail));
  const auto palette = QuantizePreview(preview);
  ASSERT_NE(palette, nullptr);
  SnapThumbnail(thumbnail);
  EXPECT_EQ(Pixels(m_state.Preview()), Pixels(preview));
  EXPECT_EQ(Pixels(m_state.Thumbnail()), Pixels(thumbnail));
  ASSERT_EQ(m_state.AdaptivePalette()->EntryCount(), kAdaptivePaletteSize);
  for (std::uint16_t i = 0; i < kAdaptivePaletteSize; ++i)
    EXPECT_EQ(test::EntryOf(*m_state.AdaptivePalette(), i), test::EntryOf(*palette, i));
}

TEST_F(ConversionState, ASecondLoadReplacesAndAFailedOneKeepsEverything) {
  ASSERT_TRUE(m_state.LoadImage(m_first));
  const StateSnapshot first = Snapshot(m_state);
  const Bytes firstFile = BuildFile(m_state, "first");

  CPixelImage empty;  // never created: nothing to load
  EXPECT_FALSE(m_state.LoadImage(empty));
  EXPECT_EQ(Snapshot(m_state), first);
  EXPECT_EQ(BuildFile(m_state, "first"), firstFile) << "still savable as it was";
  // A failed load of a file hands on the load's own Status.
  const test::CTempFolder folder;
  const Status missing = m_state.LoadPicture((folder / "missing.gif").string());
  EXPECT_EQ(missing.kind(), StatusKind::kSystemError);
  EXPECT_EQ(missing.errorNumber(), ENOENT);
  EXPECT_EQ(m_state.LoadPictureBytes({'B', 'M', 0, 0}).kind(), StatusKind::kTruncated);
  EXPECT_EQ(m_state.LoadPictureBytes({'h', 'i'}).kind(), StatusKind::kNotAPicture);
  EXPECT_EQ(Snapshot(m_state), first);

  ASSERT_TRUE(m_state.LoadImage(m_second));
  const StateSnapshot second = Snapshot(m_state);
  EXPECT_NE(second.preview, first.preview);
  EXPECT_NE(second.thumbnail, first.thumbnail);
  EXPECT_NE(second.palette, first.palette);
}

// Running out of memory at any step of a load, the adaptive palette
// included, fails the load and leaves the previous picture in place.
TEST_F(ConversionState, RunningOutOfMemoryKeepsThePreviousPicture) {
  ASSERT_TRUE(m_state.LoadImage(m_first));
  const StateSnapshot first = Snapshot(m_state);

  // The fewest allocations a load of the second picture needs; the last of
  // them is the adaptive palette's (the system palette's, after it, only
  // snaps the thumbnail and may fail without failing the load).
  const auto loadsWith = [&](long allowed) {
    CConversionState probe;
    CAllocationFailure failure(allowed);
    return probe.LoadImage(m_second).ok();
  };
  long low = 0, high = 1;
  while (!loadsWith(high)) high *= 2;
  while (low < high) {
    const long middle = (low + high) / 2;
    if (loadsWith(middle)) high = middle;
    else low = middle + 1;
  }
  const long needed = low;
  ASSERT_GT(needed, 4);

  std::set<long> tries = {0, 1, 2, 3, needed / 2, needed - 2, needed - 1};
  for (const long allowed : tries) {
    Status status = Status::Ok();
    {
      CAllocationFailure failure(allowed);
      status = m_state.LoadImage(m_second);
    }
    EXPECT_EQ(status.kind(), StatusKind::kOutOfMemory) << allowed << " allocations allowed";
    EXPECT_EQ(status.reason(), "out of memory");
    EXPECT_EQ(Snapshot(m_state), first) << allowed << " allocations allowed";
  }
  {
    CAllocationFailure failure(needed);
    EXPECT_TRUE(m_state.LoadImage(m_second));
  }
  EXPECT_NE(Snapshot(m_state), first);
}

TEST_F(ConversionState, NothingIsWrittenBeforeAPictureIsLoaded) {
  const test::CTempFolder folder;
  const Status status = m_state.WriteDrawingFile(folder / "x.pdb", "x");
  EXPECT_EQ(status.reason(), "no picture loaded");
  EXPECT_FALSE(std::filesystem::exists(folder / "x.pdb"));
}

// The name as it stands in the database header (offset 0, 32 bytes) and in
// the header record (record 0 at 128, name from its byte 12).
TEST_F(ConversionState, TheNameFieldBecomesBothStoredNames) {
  ASSERT_TRUE(m_state.LoadImage(m_first));
  struct Case {
    std::string field;
    std::string stored;
  };
  const Case cases[] = {
      {"Harbour", "Harbour"},
      {"     ", "untitled"},
      {"The harbour at dawn, seen from the old lighthouse", "The harbour at dawn, seen from"},
      {"\u6e2f \u2014 caf\u00e9", "? \x97 caf\xE9"},
  };
  for (const Case& c : cases) {
    const Bytes file = BuildFile(m_state, c.field);
    ASSERT_EQ(file.size(), kDocumentFileSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), c.stored) << c.field;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 128 + 12)), c.stored) << c.field;
  }
}

TEST_F(ConversionState, TheWrittenFileIsTheBuiltOneAndReplacesAnOldFile) {
  ASSERT_TRUE(m_state.LoadImage(m_first));
  const test::CTempFolder folder;
  const auto target = folder / "drawing.pdb";
  test::WriteFileBytes(target, Bytes(100000, 0xAA));
  const CFixedClock clock(kNow);
  ASSERT_TRUE(m_state.WriteDrawingFile(target, "drawing", clock));
  const Bytes written = test::ReadFileBytes(target);
  EXPECT_EQ(written.size(), kDocumentFileSize);
  EXPECT_EQ(written, BuildFile(m_state, "drawing"));
  // The same clock gives the same dates, seed and unique IDs: the same bytes.
  ASSERT_TRUE(m_state.WriteDrawingFile(target, "drawing", clock));
  EXPECT_EQ(test::ReadFileBytes(target), written);
}

}  // namespace
}  // namespace tavrel
