#pragma once
// Telling whether two paths name one file, however each is spelt
// ("out/x.pdb", "./out//x.pdb", a link to it, a hard link), so that a run
// never writes one file twice, nor over one of its own inputs.

#include <string>
#include <sys/types.h>

namespace tavrel {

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

// True when `path` is spelt as a folder, with a "/" at its end, but what is
// there is something else (a file).
bool SpeltAsFolderButIsNot(const std::string& path);

}  // namespace tavrel
