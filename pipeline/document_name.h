#pragma once
// Names: what the user types (UTF-8) becomes the handheld's single-byte
// text, a picture's path proposes a name, and documents of one run that
// would share a name are numbered apart.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

constexpr std::size_t kDocumentNameBytes = 30;
constexpr std::size_t kProposedNameCharacters = 31;

// The name of whatever nothing else names: a document whose name field is
// blank, the file of a picture from standard input or of one whose file
// name is all extension (".jpg").
inline constexpr char kUntitled[] = "untitled";

// UTF-8 -> Windows-1252; every character it cannot represent (and every
// malformed byte) becomes '?'.
std::string ToWindows1252(std::string_view utf8);
// Windows-1252 -> UTF-8, for showing stored names.
std::string FromWindows1252(std::string_view text);

// The document name of a name field: converted to Windows-1252, cut to its
// first 30 bytes, stripped of white space at both ends, "untitled" if empty.
std::string DocumentNameFromField(std::string_view utf8);

// Strips the bytes space, tab, LF, VT, FF and CR at both ends.
std::string_view StripWhiteSpace(std::string_view text);

// The file name of `path` without its folder and its last extension, as it
// stands: "a/b.c.jpg" -> "b.c", ".jpg" -> "".
std::string_view FileNameWithoutExtension(std::string_view path);
// The same, kUntitled when that leaves nothing: what a file written after
// `path` is named ("photo" + ".pdb").
std::string FileStemOf(std::string_view path);

// A document name (Windows-1252, as DocumentNameFromField gives it) told
// apart as the `number`th of that name in one run: "Walk" -> "Walk 2". The
// name is cut first, and stripped at the cut, so that the whole stays
// within the 30 bytes.
std::string NumberedDocumentName(std::string_view name, unsigned number);

// The text with each malformed UTF-8 byte replaced by U+FFFD, for showing
// names that came from outside (file names from an old Latin-1 archive);
// `wasValid` says whether nothing had to be replaced.
std::string RepairedUtf8(std::string_view text, bool& wasValid);

// The first `count` characters of UTF-8 text (a malformed byte counts as one).
std::string_view FirstCharacters(std::string_view utf8, std::size_t count);

// The same cut to its first 31 characters (UTF-8 characters, not bytes; a
// malformed byte counts as one): the name proposed for a picture.
std::string ProposedName(std::string_view path);

}  // namespace tavrel
