// The pictures below a folder, as every front end lists them: by their
// first bytes, hidden ones and links to folders left out, in path order.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/picture_search.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CTempFolder;
using test::WriteFileBytes;

const std::vector<std::uint8_t> kPngStart{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
const std::vector<std::uint8_t> kJpegStart{0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
// A format known but not read: listed, so that its refusal says what it is.
const std::vector<std::uint8_t> kPsdStart{'8', 'B', 'P', 'S', 0, 1};

TEST(PictureSearch, FindsThePicturesBelowAFolderByTheirBytes) {
  CTempFolder temp;
  const fs::path root = temp / "trip";
  for (const char* folder : {"day 1/morning", ".hidden", "elsewhere"}) fs::create_directories(root / folder);
  WriteFileBytes(root / "b.png", kPngStart);
  WriteFileBytes(root / "day 1" / "scan.dat", kJpegStart);  // named as anything
  WriteFileBytes(root / "day 1" / "morning" / "sun.jpg", kJpegStart);
  WriteFileBytes(root / "day 1" / "notes.txt", {'n', 'o'});
  WriteFileBytes(root / "layers.psd", kPsdStart);
  WriteFileBytes(root / ".hidden" / "c.png", kPngStart);
  WriteFileBytes(root / ".d.png", kPngStart);
  WriteFileBytes(root / "elsewhere" / ".e.png", kPngStart);
  fs::create_directory_symlink(root / "day 1", root / "linked");

  PictureSearch found;
  const Status searched = FindPicturesBelow(root.string(), found);
  ASSERT_TRUE(searched) << searched.reason();
  std::vector<std::string> listed;
  for (const FoundPicture& picture : found.pictures)
    listed.push_back(fs::path(picture.path).lexically_relative(root).string() + " in '" + picture.relativeFolder + "'");
  EXPECT_EQ(listed, (std::vector<std::string>{"b.png in ''", "day 1/morning/sun.jpg in 'day 1/morning'",
                                              "day 1/scan.dat in 'day 1'", "layers.psd in ''"}));
  EXPECT_EQ(found.pictures.at(1).ownFolder, (root / "day 1" / "morning").string());
  EXPECT_TRUE(found.unreadable.empty());

  // A folder of only hidden pictures holds none; a missing one says why.
  const Status none = FindPicturesBelow((root / "elsewhere").string(), found);
  EXPECT_EQ(none.kind(), StatusKind::kFailed);
  EXPECT_EQ(none.reason(), "no pictures in this folder");
  const Status missing = FindPicturesBelow((root / "gone").string(), found);
  EXPECT_EQ(missing.kind(), StatusKind::kSystemError);
  EXPECT_FALSE(missing.reason().empty());
}

}  // namespace
}  // namespace tavrel
