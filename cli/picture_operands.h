#pragma once
// The pictures a convert run is given: the PICTURE operands as they stand,
// "-" for standard input, and with -r/--recursive every picture below a
// folder operand.
//
// Below a folder, the pictures are those pipeline/picture_search.h finds,
// in path order; a folder or file below that cannot be read is a failure
// of its own, and the rest is still searched.

#include <string>
#include <utility>
#include <vector>

#include "image/status.h"

namespace tavrel::cli {

struct PictureOperand {
  std::string path;
  // For a picture found below a folder operand: the folder it is in,
  // relative to that operand ("" for the operand itself), which an output
  // folder mirrors; and its own folder, which receives its document
  // otherwise.
  bool found = false;
  std::string relativeFolder;
  std::string ownFolder;
};

// The operands expanded. A folder operand without `recursive` stays as it
// is (its load says "Is a directory"). A folder that cannot be read, or
// that holds no picture, is added to `failures` as (folder, reason); so is
// each folder or file below it that cannot be read ("Permission denied").
std::vector<PictureOperand> ExpandPictureOperands(const std::vector<std::string>& operands, bool recursive,
                                                  std::vector<std::pair<std::string, std::string>>& failures);

// Ok when the file at `path` starts as a picture of a format this program
// reads; else the refusal its conversion would give ("No such file or directory", "Is
// a directory", "not a picture this program reads", "unsupported picture
// format: PSD ..."). Only a regular file is read: anything else is Ok, and
// left to its conversion, which may wait for a writer.
Status CheckPictureFile(const std::string& path);

}  // namespace tavrel::cli
