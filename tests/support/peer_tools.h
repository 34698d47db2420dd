#pragma once
// The real peers the tests hold our files against: Perl's Palm::PDB
// (tests/palm/read_pdb.pl) for the database container and netpbm's
// palmtopnm for Palm bitmaps.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavrel::test {

// A decoded netpbm image: one sample per grey pixel (P4, P5), three per colour
// pixel (P6). P4 samples are 1 for black. kind is 0 when nothing was decoded.
struct Pnm {
  char kind = 0;
  int width = 0, height = 0, maxval = 1;
  std::vector<int> samples;
};
Pnm ParsePnm(const std::vector<std::uint8_t>& bytes);

// What Palm::PDB found in a file.
struct PdbListing {
  bool loaded = false;                        // the script ran and read the file
  std::string error;                          // its output when it did not
  std::map<std::string, std::string> fields;  // name, type, creator, ctime, seed, records
  std::vector<std::vector<long>> records;     // size, id, category
};

// Why the peers cannot run here, or empty when both are installed.
std::string MissingPeers();

// Palm::PDB's listing of `pdb`; with a folder, also record<i>.bin in it.
PdbListing ReadWithPalmPdb(const std::filesystem::path& pdb, const std::filesystem::path& extractTo = {});

// palmtopnm's decoding of rendition `rendition` (1 = first) of the bitmap
// file, written next to it; kind 0 when palmtopnm refused it.
Pnm DecodeWithPalmtopnm(const std::filesystem::path& bitmap, int rendition = 1);

// The path in single quotes for a shell command line.
std::string ShellQuoted(const std::filesystem::path& path);

}  // namespace tavrel::test
