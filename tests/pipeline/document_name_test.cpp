// Names: what the user types becomes the handheld's Windows-1252 text, cut
// and stripped; a picture's path proposes a name.

#include <gtest/gtest.h>

#include <string>

#include "pipeline/document_name.h"

namespace tavrel {
namespace {

TEST(Windows1252, ConvertsWhatItCanAndMarksTheRest) {
  struct Case {
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\u00e9 \u00ff", "caf\xE9 \xFF"},                      // Latin-1 range is one byte each
      {"\u20ac \u2122 \u0160 \u0178", "\x80 \x99 \x8A \x9F"},  // the code page's 0x80..0x9F
      {"\u65e5\u672c", "??"},                                   // one '?' per character, not per byte
      {"\U0001F600!", "?!"},                                    // four-byte character
      {"a\xC3", "a?"},                                          // cut short at the end
      {"\x80x", "?x"},                                          // stray continuation byte
      {"\xC0\xAF", "??"},                                       // overlong '/', one '?' per bad byte
      {"\xED\xA0\x80", "???"},                                  // a surrogate is not a character
      {"\xF4\x90\x80\x80", "????"},                             // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(ToWindows1252(c.utf8), c.expected) << c.utf8;
}

TEST(Windows1252, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
  EXPECT_EQ(FromWindows1252("\x80\xE9"), "\u20ac\u00e9");
}

// Names from outside are shown with U+FFFD for each byte that is not UTF-8,
// and the good characters around them kept.
TEST(RepairedUtf8, ReplacesEachMalformedByteOnce) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"caf\xE9.pdb", "caf\uFFFD.pdb"},           // Latin-1
      {"a\xC3", "a\uFFFD"},                        // cut short at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},                // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},      // surrogate
      {"\xF4\x90\x80\x80x", "\uFFFD\uFFFD\uFFFD\uFFFDx"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    bool valid = false;
    EXPECT_EQ(RepairedUtf8(c.text, valid), c.expected) << c.text;
    EXPECT_EQ(valid, c.text == c.expected) << c.text;
  }
}

TEST(DocumentName, CutsConvertedBytesThenStripsThenFallsBack) {
  struct Case {
    std::string field;
    std::string expected;
  };
  const std::string fortyFive = "An evening walk along the river, with friends";
  ASSERT_EQ(fortyFive.size(), 45u);
  const Case cases[] = {
      {"Sunset", "Sunset"},
      {"  \t Sunset \r\n", "Sunset"},
      {"", "untitled"},
      {"      ", "untitled"},
      {" \t\n\v\f\r", "untitled"},
      {fortyFive, "An evening walk along the rive"},
      // The cut comes first, so white space inside the first 30 bytes is trailing.
      {std::string(28, 'n') + "  tail", std::string(28, 'n')},
      {std::string(30, ' ') + "word", "untitled"},
      // Cut after conversion: 30 two-byte UTF-8 characters are 30 bytes, not 15 characters.
      {std::string(20, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       std::string(20, 'x') + std::string(10, '\xE9')},
      {"\u6771\u4eac \u2013 Tokyo", "?? \x96 Tokyo"},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentNameFromField(c.field), c.expected) << c.field;
}

TEST(ProposedName, TakesTheFileNameWithoutFolderAndLastExtension) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"photo.jpg", "photo"},
      {"/home/ann/pics/photo.jpeg", "photo"},
      {"a.b.jpg", "a.b"},
      {".jpg", ""},
      {"dir.d/noextension", "noextension"},
      {"folder/", ""},
      {"name.", "name"},
      // 31 characters, not bytes: each of these is two bytes.
      {std::string(40, 'z') + ".gif", std::string(31, 'z')},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.png",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposedName(c.path), c.expected) << c.path;
}

// A file written after a picture is named after it, and "untitled" when
// its name leaves nothing, as a blank name field names the document.
TEST(FileStemOf, IsTheNameWithoutExtensionOrUntitled) {
  for (const auto& [path, expected] : {std::pair{"pics/IMG_1.HEIC", "IMG_1"}, std::pair{"a.b.jpg", "a.b"},
                                       std::pair{".jpg", "untitled"}, std::pair{"", "untitled"}}) {
    EXPECT_EQ(FileStemOf(path), expected) << path;
  }
  EXPECT_EQ(FileStemOf(""), DocumentNameFromField(""));
}

// A second document of one name in a run: " 2" within the 30 bytes, the
// name cut first and stripped where it was cut.
TEST(NumberedDocumentName, StaysWithinThirtyBytes) {
  const std::string shot = "Screenshot 2027-01-04 at 09.25";  // 30 bytes
  struct Case {
    std::string name;
    unsigned number;
    std::string expected;
  };
  const Case cases[] = {
      {"Walk", 2, "Walk 2"},
      {"Walk", 11, "Walk 11"},
      {shot, 2, "Screenshot 2027-01-04 at 09. 2"},
      {shot, 10, "Screenshot 2027-01-04 at 09 10"},
      {"Dusk over the harbour, late at", 3, "Dusk over the harbour, late 3"},  // the space at the cut goes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedDocumentName(c.name, c.number), c.expected) << c.name << " " << c.number;
    EXPECT_LE(NumberedDocumentName(c.name, c.number).size(), kDocumentNameBytes);
  }
}

}  // namespace
}  // namespace tavrel
