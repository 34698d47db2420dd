// Pictures of formats that are not read are named when refused; other bytes
// stay "not a picture".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(UnreadFormats, SignaturesAreNamedAndOtherBytesAreNot) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside each literal; read through a plain char pointer, a
  // literal would end at its first zero. The video case is split after \x18 because the f of
  // "ftyp" is a hex digit and would join the escape. An empty name stands for bytes that match no
  // signature.
  const std::pair<std::string, std::string> cases[] = {
      {"8BPS\0\1\0\0\0\0\0\0"s, "PSD"},
      {"gimp xcf v011\0"s, "XCF"},
      {"v/1\x01\x02\0\0\0"s, "OpenEXR"},
      {"qoif\0\0\0\x08"s, "QOI"},
      {"\0\0\0\x0CjP  \r\n\x87\n"s, "JPEG 2000"},
      {"\xFF\x4F\xFF\x51\0\x2F"s, "JPEG 2000"},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "SVG"},
      {"\0\0\0\x18" "ftypmp42\0\0\0\0isommp42"s, ""},  // a video
      {"<?xml version=\"1.0\"?>\n<note/>"s, ""},
      {"8BP"s, ""},  // cut short
      {"plain text"s, ""},
      {""s, ""},
  };
  for (const auto& [bytes, name] : cases) EXPECT_EQ(UnreadFormatName(Bytes(bytes)), name) << bytes;
}

TEST(UnreadFormats, TheRefusalNamesTheFormatAndWhatIsRead) {
  const LoadResult psd = LoadBytes(Bytes("8BPS\x00\x01 and more"));
  EXPECT_EQ(psd.kind, StatusKind::kUnsupported);
  EXPECT_EQ(psd.error, "unsupported picture format: PSD (this program reads " + PictureFormatNames() + ")");
  // A file is refused the same way, from its first bytes.
  CTempFolder folder;
  WriteFileBytes(folder / "layers.psd", Bytes("8BPS\x00\x01 and more"));
  EXPECT_EQ(LoadPath(folder / "layers.psd").error, psd.error);
  const LoadResult text = LoadBytes(Bytes("plain text"));
  EXPECT_EQ(text.kind, StatusKind::kNotAPicture);
  EXPECT_EQ(text.error, "not a picture this program reads");
}

}  // namespace
}  // namespace tavrel::test
