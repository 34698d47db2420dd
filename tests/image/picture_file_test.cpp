/*
 * Runs pictures through loading end to end: bytes go in, and pixels or a refusal with its exact
 * kind and wording come out. SmallGif and BmpHeader build tiny inputs, which reach the loader as
 * memory, as files in a temporary folder or through a pipe. LoadPath and LoadBytes fold decoding
 * and rendering into one LoadResult, so a test can tell a picture that never loaded from one that
 * loaded but did not draw. Tests that need the decoded picture between those two steps call
 * DecodePictureBytes themselves.
 */
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "image/memory.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// A 2 x 1 GIF: black, then grey 0x111111 or transparent.
std::vector<std::uint8_t> SmallGif(bool transparentSecond) {
  // The row {0, 1} picks the first two entries of the grey ramp. Marking index 1 transparent
  // leaves its palette colour at 0x111111, so white in the result shows that the transparency was
  // applied.
  return OneImageGif(2, 1, 0, 0, false, {{0, 1}}, transparentSecond ? 1 : -1);
}

TEST(PictureFile, TheBytesDecideTheFormatNotTheName) {
  CTempFolder folder;
  WriteFileBytes(folder / "photo.gif", SmallGif(false));
  WriteFileBytes(folder / "picture.bmp", SmallGif(true));
  WriteFileBytes(folder / "notes.jpg", {'h', 'e', 'l', 'l', 'o'});
  WriteFileBytes(folder / "empty.png", {});
  const LoadResult gifNamedGif = LoadPath(folder / "photo.gif");
  ASSERT_TRUE(gifNamedGif.rendered) << gifNamedGif.error;
  EXPECT_EQ(gifNamedGif.picture.At(1, 0), 0x111111u);
  const LoadResult gifNamedBmp = LoadPath(folder / "picture.bmp");
  ASSERT_TRUE(gifNamedBmp.rendered) << gifNamedBmp.error;
  EXPECT_EQ(gifNamedBmp.picture.At(0, 0), 0x000000u);
  EXPECT_EQ(gifNamedBmp.picture.At(1, 0), 0xFFFFFFu) << "transparent GIF pixels are white";
  // Runs only when CorpusPath gives a path, so the test still passes without that picture.
  if (auto jpeg = CorpusPath("jpeg/testorig.jpg"); !jpeg.empty()) {
    std::filesystem::copy_file(jpeg, folder / "misnamed.gif");
    EXPECT_TRUE(LoadPath(folder / "misnamed.gif").rendered);
  }
  struct Refusal {
    std::string name;
    StatusKind kind;
    std::string reason;
  };
  // The empty name makes folder / r.name the folder itself, which is how the directory case
  // arises.
  for (const Refusal& r : {Refusal{"notes.jpg", StatusKind::kNotAPicture, "not a picture this program reads"},
                           Refusal{"empty.png", StatusKind::kEmpty, "empty"},
                           Refusal{"missing.jpg", StatusKind::kSystemError, "No such file or directory"},
                           Refusal{"", StatusKind::kSystemError, "Is a directory"}}) {
    SCOPED_TRACE(r.name);
    const LoadResult result = LoadPath(folder / r.name);
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.kind, r.kind);
    EXPECT_EQ(result.error, r.reason);
  }
  // LoadResult keeps only the kind and the text, so the error number is read from the decoder's
  // own status.
  EXPECT_EQ(DecodePictureFile((folder / "missing.jpg").string()).status().errorNumber(), ENOENT);
}

// A pipe has no size: it is read until it ends, within the same limit as
// a file (/dev/zero never ends).
TEST(PictureFile, PipesAreReadLikeFilesWithinTheLimit) {
  CTempFolder folder;
  const std::filesystem::path fifo = folder / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until a reader opens it, so the writer needs its own thread;
  // on this one it would block before LoadPath ran.
  std::thread writer([&] { WriteFileBytes(fifo, SmallGif(false)); });
  const LoadResult piped = LoadPath(fifo);
  // Joined before the ASSERT, which returns on failure: destroying a thread that is still joinable
  // ends the whole process.
  writer.join();
  ASSERT_TRUE(piped.rendered) << piped.error;
  EXPECT_EQ(piped.picture.At(1, 0), 0x111111u);

  const LoadResult endless = LoadPath("/dev/zero");
  EXPECT_EQ(endless.kind, StatusKind::kTooLarge);
  EXPECT_EQ(endless.error, "file too large: more bytes than the limit of 1073741824");
}

// A bitmap file header and info header of `width` x `height` pixels, 24-bit,
// followed by `dataBytes` bytes of pixels.
std::vector<std::uint8_t> BmpHeader(std::int32_t width, std::int32_t height, std::size_t dataBytes) {
  // 54 is the 14-byte file header plus the 40-byte info header. Fields not set below stay zero.
  std::vector<std::uint8_t> b(54, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int size) {
    // Least significant byte first, as BMP stores numbers: 20000 (0x4E20) becomes 20 4E 00 00.
    for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(10, 54, 4);
  put(14, 40, 4);
  // A negative height keeps its two's complement bits through the cast and so marks a top-down
  // picture.
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  b.resize(54 + dataBytes, 0x80);
  return b;
}

TEST(PictureFile, SizeLimitsAreCheckedFromTheHeaderWithTheirOwnWords) {
  struct Case {
    std::int32_t width, height;
    StatusKind kind;
    std::string reason;
  };
  const std::string limit = " pixels (the limit is 200 megapixels and 1000000 pixels a side)";
  // Each case breaks one rule by the smallest step: 20000 x 10001 is 200020000 pixels with both
  // sides allowed, while 1000001 x 1 exceeds only the side limit. The negative height must be
  // reported without its sign.
  for (const Case& c : {Case{0, 5, StatusKind::kEmpty, "picture is empty: 0 x 5 pixels"},
                        Case{7, 0, StatusKind::kEmpty, "picture is empty: 7 x 0 pixels"},
                        Case{20000, 10001, StatusKind::kTooLarge, "picture too large: 20000 x 10001" + limit},
                        Case{1000001, 1, StatusKind::kTooLarge, "picture too large: 1000001 x 1" + limit},
                        Case{1, -1000001, StatusKind::kTooLarge, "picture too large: 1 x 1000001" + limit}}) {
    SCOPED_TRACE(c.reason);
    // Only 64 bytes of pixels follow, so a size check made after reading the rows would report
    // truncation instead.
    const LoadResult result = LoadBytes(BmpHeader(c.width, c.height, 64));
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.error, c.reason);
  }
  // Refused from the start of a file, the rest never read: a 900 MB file
  // costs no more memory than a small one.
  CTempFolder folder;
  const std::filesystem::path claim = folder / "claim.bmp";
  const std::filesystem::path zeros = folder / "zeros.bmp";
  WriteFileBytes(claim, BmpHeader(20000, 10001, 64));
  WriteFileBytes(zeros, std::vector<std::uint8_t>(64, 0));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const auto& [path, kind] : {std::pair{claim, StatusKind::kTooLarge}, std::pair{zeros, StatusKind::kNotAPicture}}) {
    // 900u << 20 is 943718400 bytes, below the file limit of 1073741824, so kTooLarge for the
    // claim can only come from its dimensions.
    std::filesystem::resize_file(path, 900u << 20);
    EXPECT_EQ(LoadPath(path).kind, kind) << path;
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is the peak of the process, in kB on Linux. The allowance of 200 << 10 is 200 MB,
  // far less than reading either file whole would take.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 << 10) << "kB more at the peak";
  // Right at the limits the header is accepted (the rows are then missing).
  EXPECT_EQ(LoadBytes(BmpHeader(20000, 10000, 64)).kind, StatusKind::kTruncated);
  // One row of 1000000 pixels needs 3000000 bytes and 64 are there, so getting as far as
  // "truncated" proves that the size was accepted.
  EXPECT_EQ(LoadBytes(BmpHeader(1000000, 1, 64)).error, "truncated");
}

TEST(PictureFile, RenderingFollowsTheNaturalSize) {
  // 3 x 2, bottom-up rows of blue, green, red bytes, padded to 12 bytes.
  std::vector<std::uint8_t> bmp = BmpHeader(3, 2, 0);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}) bmp.push_back(v);
  Result<CPictureFile> file = DecodePictureBytes(bmp);
  ASSERT_TRUE(file) << file.status().reason();
  EXPECT_EQ(file->PixelWidth(), 3);
  EXPECT_EQ(file->PixelHeight(), 2);
  CPixelImage image;
  const Status rendered = file->RenderToImage(image);
  ASSERT_TRUE(rendered) << rendered.reason();
  // GetPixel counts rows from the bottom. The first pixel's bytes 1, 2, 3 are blue, green, red and
  // read back as 0x030201; the last pixel's 17, 18, 19 give 0x131211.
  EXPECT_EQ(image.GetPixel(0, 0), 0x030201u) << "the file's first row is the bottom row";
  EXPECT_EQ(image.GetPixel(2, 1), 0x131211u);
  // A sink must take the natural size.
  CPixelImage other;
  // The width matches and only the height is wrong, so comparing widths alone would not be enough.
  ASSERT_TRUE(other.Create(3, 1));
  CImageSink sink(other);
  EXPECT_EQ(file->Draw(sink).kind(), StatusKind::kFailed);
}

TEST(PictureFile, FailuresToRenderAreReportedNotSwallowed) {
  Result<CPictureFile> file = DecodePictureBytes(SmallGif(false));
  ASSERT_TRUE(file);
  CPixelImage starved;
  Status rendered = Status::Ok();
  {
    // The picture is decoded before this scope, so the failed allocation falls on rendering. The
    // scope closes before the checks, which may allocate for their own messages.
    CAllocationFailure noMemory(0);
    rendered = file->RenderToImage(starved);
  }
  EXPECT_EQ(rendered.kind(), StatusKind::kOutOfMemory);
  EXPECT_EQ(rendered.reason(), "out of memory for a 2 x 1 pixel picture");

  // A GIF cut inside its image data loads (the header is whole) but does not render.
  std::vector<std::uint8_t> cut = SmallGif(false);
  // The last four bytes are the trailer, the terminator of the image data and the final two bytes
  // of the compressed pixels.
  cut.resize(cut.size() - 4);
  const LoadResult result = LoadBytes(cut);
  EXPECT_TRUE(result.loaded);
  EXPECT_FALSE(result.rendered);
  EXPECT_EQ(result.kind, StatusKind::kTruncated);
  EXPECT_EQ(result.error, "truncated");
}

}  // namespace
}  // namespace tavrel::test
