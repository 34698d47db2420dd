#include "cli/common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "image/library_versions.h"

namespace tavrel::cli {

void ReportFailure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "tavrel: %s: %s\n", subject.c_str(), reason.c_str());
}

namespace {
std::string g_usageHelpCommand;  // set once, before any thread starts
}  // namespace

void SetUsageHelpCommand(const std::string& name) { g_usageHelpCommand = name; }

int ReportUsageError(const std::string& message) {
  const std::string command = g_usageHelpCommand.empty() ? "tavrel" : "tavrel " + g_usageHelpCommand;
  std::fprintf(stderr, "tavrel: %s\nRun '%s --help' for more information.\n", message.c_str(), command.c_str());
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

Status ReadStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::Failure(std::system_category().message(errno));
    if (got == 0) return Status::Ok();
    if (bytes.size() + std::size_t(got) > limit)
      return Status::Failure("standard input holds more than " + std::to_string(limit) + " bytes");
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

bool IsStreamTarget(const std::string& path) {
  // /dev/stdout and its kind stand for streams even when the shell
  // redirected them into a regular file.
  if (path == kStandardStream || path.starts_with("/dev/")) return true;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

Status WriteToStream(const std::string& path, std::span<const std::uint8_t> bytes) {
  const bool standardOutput = path == kStandardStream;
  if (standardOutput && std::fflush(stdout) != 0) return Status::SystemError(errno);
  const int fd = standardOutput ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Status::SystemError(errno);
  Status status = Status::Ok();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      status = Status::SystemError(errno);
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (!standardOutput && close(fd) != 0 && status) status = Status::SystemError(errno);
  return status;
}

Status ReadDocument(const std::string& path, DocumentContents& contents) {
  if (path != kStandardStream) return ReadDrawingDocumentFile(path, contents);
  std::vector<std::uint8_t> bytes;
  if (Status status = ReadStandardInput(bytes, kMaxDocumentFileBytes); !status) return status;
  return ReadDrawingDocument(bytes, contents);
}

bool StandardInputAtMostOnce(const std::vector<std::string>& operands, std::string& error) {
  if (std::count(operands.begin(), operands.end(), kStandardStream) < 2) return true;
  error = "'-' (standard input) is given more than once";
  return false;
}

std::string VersionText() {
  std::string text = "tavrel " TAVREL_VERSION "\n";
  for (const std::string& library : LibraryVersions()) text += "  " + library + "\n";
  return text;
}

int FlushStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitOk;
  // A write that failed earlier left its errno, unless something since changed it.
  ReportFailure("standard output", std::system_category().message(errno ? errno : EIO));
  return kExitFailed;
}

void ReserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Open for the other direction: every use fails with "Bad file descriptor".
    const int standIn = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (standIn >= 0 && standIn != fd) {
      dup2(standIn, fd);  // dup2 clears close-on-exec
      close(standIn);
    }
  }
}

}  // namespace tavrel::cli
