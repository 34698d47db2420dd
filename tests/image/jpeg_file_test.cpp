// A JPEG on disk is read in pieces, through a buffer, not whole. Whatever
// the file holds, the outcome must be that of the same bytes in memory: the
// same pixels, or the same failure in the same words.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

void ExpectSameOutcome(const LoadResult& fromFile, const LoadResult& fromBytes) {
  EXPECT_EQ(fromFile.loaded, fromBytes.loaded);
  EXPECT_EQ(fromFile.rendered, fromBytes.rendered);
  EXPECT_EQ(fromFile.kind, fromBytes.kind);
  EXPECT_EQ(fromFile.error, fromBytes.error);
  EXPECT_TRUE(fromFile.picture.rgb == fromBytes.picture.rgb) << "the pixels differ";
}

void ExpectFileReadsAsBytes(const std::vector<std::uint8_t>& jpeg, const std::string& what) {
  SCOPED_TRACE(what);
  CTempFolder folder;
  const std::filesystem::path path = folder / "picture.jpg";
  WriteFileBytes(path, jpeg);
  ExpectSameOutcome(LoadPath(path), LoadBytes(jpeg));
}

RgbPicture Scrambled(std::int32_t width, std::int32_t height) { return MakeRgb(width, height, ScrambledColor); }

// An APP segment of `marker` holding `payload`.
std::vector<std::uint8_t> Segment(std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> segment = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                                       static_cast<std::uint8_t>(payload.size() + 2)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  return segment;
}

// `jpeg` with `segments` put straight after its start marker.
std::vector<std::uint8_t> WithSegments(const std::vector<std::uint8_t>& jpeg, const std::vector<std::vector<std::uint8_t>>& segments) {
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& segment : segments) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(JpegFile, ReadInPiecesGivesWhatTheBytesGive) {
  JpegOptions progressive;
  progressive.progressive = true;
  JpegOptions turned;
  turned.app1 = ExifWithOrientation(6, true);
  const std::vector<std::uint8_t> plain = EncodeJpeg(Scrambled(301, 203), {});
  // Segments that straddle the reading buffer: 60000 bytes of padding put
  // the EXIF segment across its first end.
  const std::vector<std::uint8_t> padding = Segment(0xE1, std::vector<std::uint8_t>(60000, 'x'));
  const std::vector<std::uint8_t> exif = Segment(0xE1, ExifWithOrientation(8, false));
  ExpectFileReadsAsBytes(plain, "baseline");
  ExpectFileReadsAsBytes(EncodeJpeg(Scrambled(1000, 700), progressive), "progressive, larger than the buffer");
  ExpectFileReadsAsBytes(EncodeJpeg(Scrambled(97, 51), turned), "turned");
  ExpectFileReadsAsBytes(WithSegments(plain, {padding, padding, exif}), "EXIF across the buffer's end");
  ExpectFileReadsAsBytes(WithSegments(plain, {padding, padding, padding, padding, padding}), "a long run of segments skipped");
}

TEST(JpegFile, CutAndDamagedFilesFailAsTheirBytesDo) {
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(Scrambled(640, 480), {});
  for (const std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{200}, jpeg.size() / 2, jpeg.size() - 2}) {
    std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length));
    ExpectFileReadsAsBytes(cut, "cut to " + std::to_string(length) + " bytes");
  }
  // A segment claiming more bytes than the file holds, after the frame.
  std::vector<std::uint8_t> overlong = WithSegments(jpeg, {Segment(0xE1, std::vector<std::uint8_t>(100, 'x'))});
  overlong.resize(overlong.size() - jpeg.size() + 2 + 50);
  ExpectFileReadsAsBytes(overlong, "a segment longer than the file");
}

TEST(JpegFile, CorpusFilesReadAsTheirBytes) {
  TAVREL_REQUIRE_CORPUS("jpeg");
  for (const auto& entry : std::filesystem::directory_iterator(CorpusPath("jpeg")))
    if (entry.path().extension() == ".jpg") ExpectFileReadsAsBytes(ReadFileBytes(entry.path()), entry.path().filename().string());
}

}  // namespace
}  // namespace tavrel::test
