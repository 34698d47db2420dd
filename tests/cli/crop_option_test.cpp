// convert's --crop, --fit and --dither through the real binary: each crop
// gives the bytes of the picture cut out (or put on its canvas) beforehand
// and converted plainly; -v tells the part used; a box that does not fit a
// picture fails that picture, a malformed one the command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::kEpoch;

// Busy enough that any shift of a sample shows.
std::uint32_t Busy(std::int32_t x, std::int32_t top) { return test::ScrambledColor(x, top); }

// Tests here compare whole documents byte for byte, so a run may differ from its reference only in
// the option under test. For that reason Run gives each command the same kEpoch.
class CropOption : public ::testing::Test {
 protected:
  test::TavrelRun Run(const std::string& arguments) { return test::Tavrel(m_folder.path(), arguments, kEpoch); }
  // Both sides of a comparison go through here. With -n same the two documents carry one name
  // though they come from differently named pictures. Each call writes out.pdb again, so the bytes
  // are read before returning. The check is an EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  Bytes Converted(const std::string& arguments, const std::string& picture) {
    const test::TavrelRun run = Run("convert " + arguments + " -n same -o out.pdb " + picture);
    EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.err;
    return test::ReadFileBytes(m_folder / "out.pdb");
  }
  // gtest builds a new fixture for each test, so a document found here was written by the same
  // test.
  test::CTempFolder m_folder;
};

TEST_F(CropOption, EachCropConvertsAsThePictureCutOutBeforehand) {
  struct Case {
    const char* arguments;
    std::int32_t width, height;
    // The colour of the reference picture at (x, top), from the picture's.
    std::int32_t refWidth, refHeight;
    // A std::function, since the table mixes a plain function with lambdas of different types.
    std::function<std::uint32_t(std::int32_t, std::int32_t)> reference;
  };
  // The area is 8:7. Cropping 800 x 1200 at the top keeps 800 * 7 / 8 = 700 rows. Fitting 600 x
  // 900 needs 900 * 8 / 7 = 1028.57 columns, rounded up to 1029; of the 429 spare ones 214 go left
  // and 215 right, so the picture covers columns 214 to 813 on white.
  const Case cases[] = {
      {"--crop 37,51,300,410", 640, 480, 300, 410, [](std::int32_t x, std::int32_t top) { return Busy(x + 37, top + 51); }},
      {"--crop top", 800, 1200, 800, 700, Busy},
      {"--fit", 600, 900, 1029, 900,
       [](std::int32_t x, std::int32_t top) { return x < 214 || x >= 814 ? 0xFFFFFFu : Busy(x - 214, top); }},
  };
  for (const Case& c : cases) {
    test::WriteBmp(m_folder / "picture.bmp", c.width, c.height, Busy);
    test::WriteBmp(m_folder / "reference.bmp", c.refWidth, c.refHeight, c.reference);
    EXPECT_EQ(Converted(c.arguments, "picture.bmp"), Converted("", "reference.bmp")) << c.arguments;
  }
}

TEST_F(CropOption, AnExifRotatedJpegIsCutUpright) {
  // Stored 90 x 120 on its side; upright it is 120 x 90.
  const test::RgbPicture stored =
      test::MakeRgb(90, 120, [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 2) << 16 | std::uint32_t(y * 2) << 8 | 0x40; });
  test::JpegOptions options;
  options.app1 = test::ExifWithOrientation(6, false);
  test::WriteFileBytes(m_folder / "rotated.jpg", test::EncodeJpeg(stored, options));
  // JPEG is lossy, so the references are built from the decoded pixels, not from the formula
  // above.
  Result<CPictureFile> file = DecodePictureBytes(test::ReadFileBytes(m_folder / "rotated.jpg"));
  CPixelImage upright;
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->RenderToImage(upright));
  // A decode that ignored the orientation would be 90 wide.
  ASSERT_EQ(upright.width, 120);
  // GetPixel counts rows from the bottom: with 90 rows, top 0 is row 89.
  const auto at = [&](std::int32_t x, std::int32_t top) { return upright.GetPixel(x, upright.height - 1 - top); };
  // This box would also fit the stored 90 x 120 picture, so cutting before turning would show as
  // different bytes, not as a refusal.
  test::WriteBmp(m_folder / "box.bmp", 50, 60, [&](std::int32_t x, std::int32_t top) { return at(x + 7, top + 20); });
  EXPECT_EQ(Converted("--crop 7,20,50,60", "rotated.jpg"), Converted("", "box.bmp"));
  // 120 * 7 / 8 = 105 rows, 15 more than the picture has: 7 white ones above it, 8 below.
  test::WriteBmp(m_folder / "canvas.bmp", 120, 105, [&](std::int32_t x, std::int32_t top) {
    return top < 7 || top >= 97 ? 0xFFFFFFu : at(x, top - 7);
  });
  EXPECT_EQ(Converted("--fit", "rotated.jpg"), Converted("", "canvas.bmp"));
}

TEST_F(CropOption, VerboseTellsThePartUsedAndTheDefaultIsUnchanged) {
  test::WriteBmp(m_folder / "wide.bmp", 64, 48, Busy);
  test::WriteBmp(m_folder / "tall.bmp", 48, 64, Busy);
  struct Case {
    const char* arguments;
    const char* told;
  };
  // A crop rounds down where a fit rounds up: 48 * 8 / 7 = 54.86 gives 54 columns, starting at 64
  // - 54 = 10 for right, while 64 * 8 / 7 = 73.14 gives a canvas of 74, with the picture at (74 -
  // 48) / 2 = 13. Centre reports the whole picture.
  const Case cases[] = {
      {"wide.bmp", "wide.bmp -> wide.pdb (crop 0,0,64,48)\n"},
      {"--crop right wide.bmp", "wide.bmp -> wide.pdb (crop 10,0,54,48)\n"},
      {"--crop top tall.bmp", "tall.bmp -> tall.pdb (crop 0,0,48,42)\n"},
      {"--crop center tall.bmp", "tall.bmp -> tall.pdb (crop 0,0,48,64)\n"},
      {"--fit --dither tall.bmp", "tall.bmp -> tall.pdb (fit 74x64, picture at 13,0)\n"},
      {"--crop 0,0,16,14 --preview p.png wide.bmp", "wide.bmp -> wide.pdb, p.png (crop 0,0,16,14)\n"},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run(std::string("convert -v ") + c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.err, c.told) << c.arguments;
  }
  // Centre is the default, byte for byte; dithering changes the picture.
  EXPECT_EQ(Converted("--crop centre", "wide.bmp"), Converted("", "wide.bmp"));
  // Without this, a --dither that was accepted but ignored would pass.
  EXPECT_NE(Converted("--dither", "wide.bmp"), Converted("", "wide.bmp"));
}

TEST_F(CropOption, AMalformedCropIsAUsageErrorAndABoxOutsideFailsOnlyItsPicture) {
  test::WriteBmp(m_folder / "photo.bmp", 64, 48, Busy);
  test::WriteBmp(m_folder / "large.bmp", 200, 100, Busy);
  // The inner quotes are for the shell: they keep the leading space, and pass the empty value as
  // an argument. -0 is refused although it equals zero, and the last number does not fit in 32
  // bits.
  for (const char* value : {"middle", "1,2,3", "1,2,3,4,5", "a,b,c,d", "-1,0,5,5", "1,-0,5,5", "0,0,0,5", "' 1,2,3,4'",
                            "1,2,3,99999999999", "''"}) {
    const test::TavrelRun run = Run(std::string("convert --crop ") + value + " photo.bmp");
    EXPECT_EQ(run.exitCode, 2) << value;
    // Finding the text at position 0 makes this a prefix test; whatever follows is left open.
    EXPECT_EQ(run.err.rfind("tavrel: --crop takes centre, top, bottom, left, right, attention or X,Y,W,H", 0), 0u)
        << value << ": " << run.err;
  }
  const test::TavrelRun both = Run("convert --crop top --fit photo.bmp");
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.err.rfind("tavrel: --crop and --fit cannot be used together\n", 0), 0u) << both.err;
  EXPECT_FALSE(fs::exists(m_folder / "photo.pdb"));

  // 60 + 10 = 70 passes the 64 columns of photo.bmp but lies within the 200 of large.bmp. The
  // failing picture comes first, so large.pdb shows that the run went on.
  const test::TavrelRun outside = Run("convert --crop 60,0,10,10 photo.bmp large.bmp");
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_EQ(outside.err,
            "tavrel: photo.bmp: the crop box 60,0 10x10 reaches outside the 64 x 48 picture\n"
            "tavrel: 1 converted, 1 failed\n");
  EXPECT_FALSE(fs::exists(m_folder / "photo.pdb"));
  EXPECT_TRUE(fs::exists(m_folder / "large.pdb"));
}

}  // namespace
}  // namespace tavrel
