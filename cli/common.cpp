#include "cli/common.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace tavrel::cli {

void ReportFailure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "tavrel: %s: %s\n", subject.c_str(), reason.c_str());
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "tavrel: %s\nRun 'tavrel --help' for more information.\n", message.c_str());
  return kExitUsage;
}

bool ReproducibleTime(std::optional<std::int64_t>& seconds, std::string& error) {
  seconds.reset();
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return true;
  const std::string_view value(text);
  std::int64_t parsed = 0;
  const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (result != std::errc() || end != value.data() + value.size() || parsed < 0) {
    error = "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not '" + std::string(value) + "'";
    return false;
  }
  seconds = parsed;
  return true;
}

FileIdentity IdentifyFile(const std::string& path) {
  FileIdentity identity;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  identity.canonical = error ? absolute.lexically_normal().string() : canonical.string();
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
  }
  return identity;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  if (exists && other.exists) return device == other.device && inode == other.inode;
  return canonical == other.canonical;
}

int FlushStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  ReportFailure("standard output", std::system_category().message(errno));
  return kExitFailed;
}

}  // namespace tavrel::cli
