// A picture converted alone may decode on more than one thread, out of the
// run's share of the cores (-j); its document is the same on one thread,
// on several, and when the system will not start another.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"

namespace tavrel {
namespace {

using test::kEpoch;
using test::Tavrel;

TEST(DecodeThreads, APictureGivesOneDocumentOnOneThreadOrSeveral) {
  if (!test::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit (util-linux) is needed";
  test::CTempFolder folder;
  std::string skip;
  const std::string unprivileged = test::UnprivilegedPrefix(folder.path(), skip);  // root ignores the limit
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  // Large enough to be split, 4:2:0 like a camera's; upright and turned.
  const test::RgbPicture picture = test::MakeRgb(1700, 1100, [](int x, int y) {
    return static_cast<std::uint32_t>(x * 255 / 1700) << 16 | static_cast<std::uint32_t>((x ^ y) & 0xFF) << 8 |
           static_cast<std::uint32_t>(y * 255 / 1100);
  });
  for (const int orientation : {1, 6}) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    test::JpegOptions options;
    options.lumaColumns = options.lumaRows = 2;
    if (orientation != 1) options.app1 = test::ExifWithOrientation(orientation, false);
    test::WriteFileBytes(folder / "photo.jpg", test::EncodeJpeg(picture, options));
    for (const char* run : {"one", "eight", "refused"}) std::filesystem::remove(folder / (std::string(run) + ".pdb"));

    ASSERT_EQ(Tavrel(folder.path(), "convert -q -j 1 -o one.pdb photo.jpg", kEpoch).exitCode, 0);
    ASSERT_EQ(Tavrel(folder.path(), "convert -q -j 8 -o eight.pdb photo.jpg", kEpoch).exitCode, 0);
    // No thread can start under a process limit of one: the picture is
    // decoded on the calling thread, without a word.
    const test::TavrelRun refused = Tavrel(folder.path(), "convert -j 8 -o refused.pdb photo.jpg",
                                           std::string(kEpoch) + " ASAN_OPTIONS=detect_leaks=0",
                                           unprivileged + " prlimit --nproc=1:1");
    ASSERT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(refused.err, "");
    const test::Bytes one = test::ReadFileBytes(folder / "one.pdb");
    EXPECT_EQ(test::ReadFileBytes(folder / "eight.pdb"), one);
    EXPECT_EQ(test::ReadFileBytes(folder / "refused.pdb"), one);
  }
}

}  // namespace
}  // namespace tavrel
