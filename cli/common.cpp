#include "cli/common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"
#include "image/file_bytes.h"
#include "image/library_versions.h"
#include "palm/database_layout.h"
#include "palm/drawing_document.h"
#include "pipeline/document_name.h"

namespace tavrel::cli {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// A C1 control: U+0080 to U+009F in UTF-8, or a lone byte of that range,
// which a terminal reading 8-bit text obeys (0x9B starts a sequence as ESC [ does).
bool IsC1Control(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return byte(0) >= 0x80 && byte(0) <= 0x9F;
  return character.size() == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F;
}

std::string UtcText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::string_view character = FirstCharacters(text, 1);
    const auto first = static_cast<unsigned char>(character[0]);
    if (first < 0x20 || first == 0x7F || IsC1Control(character)) {
      for (const char c : character) AppendEscaped(out, static_cast<unsigned char>(c));
    } else {
      out += character;
    }
    text.remove_prefix(character.size());
  }
  return out;
}

void AddTextMember(nlohmann::ordered_json& object, const std::string& key, const std::string& text) {
  bool valid = true;
  object[key] = RepairedUtf8(text, valid);
  if (valid) return;
  std::string hex;
  for (const char c : text) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  object[key + "Bytes"] = hex;
}

void ReportFailure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "tavrel: %s: %s\n", Shown(subject).c_str(), Shown(reason).c_str());
}

namespace {
std::string g_usageHelpCommand;  // set once, before any thread starts
}  // namespace

void SetUsageHelpCommand(const std::string& name) { g_usageHelpCommand = name; }

int ReportUsageError(const std::string& message) {
  const std::string command = g_usageHelpCommand.empty() ? "tavrel" : "tavrel " + g_usageHelpCommand;
  std::fprintf(stderr, "tavrel: %s\nRun '%s --help' for more information.\n", Shown(message).c_str(), command.c_str());
  return kExitUsage;
}

bool ReproducibleTime(std::optional<std::int64_t>& seconds, std::string& error) {
  seconds.reset();
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return true;
  const std::string_view value(text);
  std::int64_t parsed = 0;
  const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (result != std::errc() || end != value.data() + value.size() || parsed < 0 || parsed > kLastPalmSecond) {
    error = "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, from 0 to " +
            std::to_string(kLastPalmSecond) + " (" + UtcText(kLastPalmSecond) + ", the handheld's last date), not '" +
            std::string(value) + "'";
    return false;
  }
  seconds = parsed;
  return true;
}

Status ReadStandardInput(std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const Result<std::size_t> got = ReadFully(STDIN_FILENO, chunk, sizeof chunk);
    if (!got) return got.status();
    if (*got == 0) return Status::Ok();
    if (bytes.size() + *got > limit)
      return Status::Failure("standard input holds more than " + std::to_string(limit) + " bytes");
    bytes.insert(bytes.end(), chunk, chunk + *got);
  }
}

bool IsStreamTarget(const std::string& path) {
  // /dev/stdout and its kind stand for streams even when the shell
  // redirected them into a regular file.
  if (path == kStandardStream || path.starts_with("/dev/")) return true;
  struct stat info {};
  // A path that stat cannot find is no stream, so a new output name is treated as an ordinary
  // file.
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

Status WriteToStream(const std::string& path, std::span<const std::uint8_t> bytes) {
  const bool standardOutput = path == kStandardStream;
  // Text still in stdio's buffer has to go out first, because write() below bypasses that buffer
  // and would overtake it.
  if (standardOutput && std::fflush(stdout) != 0) return Status::SystemError(errno);
  // Without O_CREAT, a stream that has vanished since it was checked gives an error rather than a
  // new regular file.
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
    // A pipe may take only part: of 100 bytes with 60 written, the next turn offers the remaining
    // 40.
    done += static_cast<std::size_t>(wrote);
  }
  // A failing close counts only when no write failed before it, so the first reason is kept.
  if (!standardOutput && close(fd) != 0 && status) status = Status::SystemError(errno);
  return status;
}

namespace {

// Enough of a file's start for every signature the picture formats are
// known by (HEIF's brands reach furthest).
constexpr std::size_t kSignatureBytes = 4096;

// "a JPEG", "an AVIF", "an SVG": a name with no vowel is said letter by
// letter, and takes "an" before a letter whose name starts with a vowel.
std::string WithArticle(std::string_view name) {
  const bool spelled = name.find_first_of("AEIOUaeiou") == std::string_view::npos;
  const std::string_view vowelSounds = spelled ? "AEFHILMNORSX" : "AEIOU";
  return (vowelSounds.find(name.front()) == std::string_view::npos ? "a " : "an ") + std::string(name);
}

bool HasDocumentCodes(std::span<const std::uint8_t> start) {
  const auto codeAt = [&](std::uint32_t offset) {
    return std::uint32_t{start[offset]} << 24 | std::uint32_t{start[offset + 1]} << 16 |
           std::uint32_t{start[offset + 2]} << 8 | start[offset + 3];
  };
  return start.size() >= pdb::kHeaderSize && codeAt(pdb::kTypeOffset) == kDocumentType &&
         codeAt(pdb::kCreatorOffset) == kDocumentCreator;
}

// `refused` (the reader's refusal of a file that starts with `start`), or
// what the file is instead when a picture format knows its start. A
// damaged drawing document keeps the reader's reason however its name
// begins ("BM...", "GIF89a...").
Status NamedRefusal(std::span<const std::uint8_t> start, Status refused) {
  if (refused.kind() == StatusKind::kSystemError || HasDocumentCodes(start)) return refused;
  const PictureFormat* format = RecognisedFormat(start);
  const std::string_view name = format ? format->name : UnreadFormatName(start);
  if (name.empty()) return refused;
  return Status::Failure("not a Palm database (" + WithArticle(name) + " picture)");
}

std::vector<std::uint8_t> FileStart(const std::string& path) {
  std::vector<std::uint8_t> start(kSignatureBytes);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  start.resize(file ? std::fread(start.data(), 1, start.size(), file.get()) : 0);
  return start;
}

}  // namespace

Status ReadDocument(const std::string& path, DocumentContents& contents) {
  if (path != kStandardStream) {
    Status read = ReadDrawingDocumentFile(path, contents);
    return read ? read : NamedRefusal(FileStart(path), std::move(read));
  }
  std::vector<std::uint8_t> bytes;
  Status read = ReadStandardInput(bytes, kMaxDocumentFileBytes);
  if (read) read = ReadDrawingDocument(bytes, contents);
  if (read) return read;
  return NamedRefusal(std::span(bytes).first(std::min(bytes.size(), kSignatureBytes)), std::move(read));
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
  // The ferror test catches an earlier failed write, after which a flush with nothing left to send
  // can still succeed.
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
