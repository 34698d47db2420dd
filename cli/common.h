#pragma once
// Helpers the subcommands share: reporting, SOURCE_DATE_EPOCH, and telling
// whether two paths name the same file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "cli/command.h"

namespace tavrel::cli {

// When SOURCE_DATE_EPOCH is set, `seconds` is it: "now" for dates and the
// unique-ID seed, so that the same input gives the same bytes. False, with
// `error` set, when it is set but not a whole number of seconds.
bool ReproducibleTime(std::optional<std::int64_t>& seconds, std::string& error);

// What a path names: the file itself when it exists (so that links and
// other spellings of it compare equal), else its absolute, normalised
// spelling with the links of its folders resolved.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonical;
  bool operator==(const FileIdentity& other) const;
};
FileIdentity IdentifyFile(const std::string& path);

// Flushes standard output: kExitOk, or kExitFailed after saying why it
// could not be written (a closed pipe, a full disk).
int FlushStandardOutput();

}  // namespace tavrel::cli
