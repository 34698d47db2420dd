/*
 * Runs outside programs through the shell and turns their results into structures that tests can
 * compare: Perl's Palm::PDB lists a database, and palmtopnm draws a bitmap as a PNM picture. Paths
 * are quoted before they enter a command line. MissingPeers names an absent tool, which lets a
 * caller tell that apart from a run that failed.
 */
#include "tests/support/peer_tools.h"

#include <cctype>
#include <sstream>

#include "tests/support/test_support.h"

namespace tavrel::test {

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Pnm ParsePnm(const std::vector<std::uint8_t>& bytes) {
  Pnm pnm;
  std::size_t at = 0;
  // Skips white space and comments, which run from # to the end of their line and may stand
  // between header numbers.
  auto skipSpace = [&] {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
  };
  // Gives 0 when no digit follows, so a cut header yields zero sizes.
  auto number = [&] {
    skipSpace();
    int value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  if (bytes.size() < 2 || bytes[0] != 'P') return pnm;
  pnm.kind = static_cast<char>(bytes[1]);
  at = 2;
  pnm.width = number();
  pnm.height = number();
  // A P4 bitmap has no maximum value in its header; reading one would eat into the raster.
  if (pnm.kind != '4') pnm.maxval = number();
  ++at;  // the single white space before the raster
  if (pnm.kind == '4') {
    // Rows are padded to whole bytes: a width of 10 takes 2. Pixel 9 is then bit 6 of the second
    // byte, as the leftmost pixel is the highest bit.
    const int rowBytes = (pnm.width + 7) / 8;
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x) {
        const std::size_t byte = at + std::size_t(y) * rowBytes + x / 8;
        // Bits past the end of the data become -1, so the sample count still matches the size. The
        // other branch stops short instead.
        pnm.samples.push_back(byte < bytes.size() ? (bytes[byte] >> (7 - x % 8)) & 1 : -1);
      }
  } else {
    const int channels = pnm.kind == '6' ? 3 : 1;
    for (std::size_t i = 0; i < std::size_t(pnm.width) * pnm.height * channels && at + i < bytes.size(); ++i)
      pnm.samples.push_back(bytes[at + i]);
  }
  return pnm;
}

namespace {

PdbListing ParseListing(const std::string& output) {
  PdbListing listing;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "record") {
      long index, size, id, category;
      std::string sizeWord, idWord, categoryWord;
      words >> index >> sizeWord >> size >> idWord >> id >> categoryWord >> category;
      listing.records.push_back({size, id, category});
    } else {
      std::string rest;
      // Skips the blanks after the key and keeps those inside the value. A key that comes again
      // overwrites the earlier value.
      std::getline(words >> std::ws, rest);
      listing.fields[key] = rest;
    }
  }
  return listing;
}

}  // namespace

std::string MissingPeers() {
  if (RunCommand("perl -MPalm::PDB -MPalm::Raw -e 1").exitCode != 0)
    return "Perl Palm::PDB not installed (Debian libpalm-perl)";
  if (!HaveProgram("palmtopnm")) return "palmtopnm not installed (Debian netpbm)";
  return {};
}

PdbListing ReadWithPalmPdb(const std::filesystem::path& pdb, const std::filesystem::path& extractTo) {
  const std::string script = std::string(TAVREL_SOURCE_DIR) + "/tests/palm/read_pdb.pl";
  const CommandResult result = RunCommand("perl " + ShellQuoted(script) + " " + ShellQuoted(pdb) +
                                          (extractTo.empty() ? "" : " " + ShellQuoted(extractTo)));
  // On failure the output serves as the error text and is not parsed.
  if (result.exitCode != 0) {
    PdbListing failed;
    failed.error = result.output;
    return failed;
  }
  PdbListing listing = ParseListing(result.output);
  listing.loaded = true;
  return listing;
}

Pnm DecodeWithPalmtopnm(const std::filesystem::path& bitmap, int rendition) {
  std::filesystem::path out = bitmap;
  // Written beside the bitmap with the rendition in its name, icon.bin giving icon-2.pnm for 2, so
  // renditions do not overwrite one another.
  out.replace_filename(bitmap.stem().string() + "-" + std::to_string(rendition) + ".pnm");
  const CommandResult result = RunCommand("palmtopnm -rendition " + std::to_string(rendition) + " " +
                                          ShellQuoted(bitmap) + " > " + ShellQuoted(out));
  if (result.exitCode != 0) return Pnm();
  return ParsePnm(ReadFileBytes(out));
}

}  // namespace tavrel::test
