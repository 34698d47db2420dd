/*
 * Reduces a path to device, inode and resolved spelling, a snapshot that equality then compares.
 */
#include "pipeline/file_identity.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace tavrel {

FileIdentity IdentifyFile(const std::string& path) {
  FileIdentity identity;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  // On an error such as a link loop, the spelling is only tidied as text, its links unresolved.
  identity.canonical = error ? absolute.lexically_normal().string() : canonical.string();
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  }
  return identity;
}

bool SpeltAsFolderButIsNot(const std::string& path) {
  if (!path.ends_with('/')) return false;
  // stat on "x.pdb/" would fail for a file, so the slashes go; for "//", npos + 1 wraps to 0,
  // leaving `bare` empty.
  const std::string bare = path.substr(0, path.find_last_not_of('/') + 1);
  struct stat info {};
  return !bare.empty() && stat(bare.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  // Inode numbers are unique only within a device.
  if (exists && other.exists) return device == other.device && inode == other.inode;
  return canonical == other.canonical;
}

}  // namespace tavrel
