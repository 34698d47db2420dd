#pragma once
// Running the real `tavrel` binary from the tests, and the pictures fed to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

using Bytes = std::vector<std::uint8_t>;

// 2009-02-13 23:31:30 UTC as "now", for reproducible documents.
constexpr char kEpoch[] = "SOURCE_DATE_EPOCH=1234567890";

struct TavrelRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string TavrelBinary() { return std::string(TAVREL_BINARY_DIR) + "/tavrel"; }

inline std::string ReadText(const std::filesystem::path& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `tavrel ARGUMENTS` in `folder` with SOURCE_DATE_EPOCH unset unless
// `environment` ("NAME=value ...") sets it. `prefix` goes before the
// command (a `timeout`, a user switch); `input`, a file in `folder`, is
// its standard input.
inline TavrelRun Tavrel(const std::filesystem::path& folder, const std::string& arguments,
                        const std::string& environment = "", const std::string& prefix = "",
                        const std::string& input = "/dev/null") {
  static int counter = 0;
  const std::filesystem::path capture = std::filesystem::temp_directory_path() /
                                        ("tavrel-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  const std::string out = capture.string() + ".out", err = capture.string() + ".err";
  const CommandResult result = RunCommand("cd " + ShellQuoted(folder) + " && " + prefix + " env -u SOURCE_DATE_EPOCH " +
                                          environment + " " + ShellQuoted(TavrelBinary()) + " " + arguments + " >" +
                                          ShellQuoted(out) + " 2>" + ShellQuoted(err) + " <" + ShellQuoted(input));
  TavrelRun run;
  run.exitCode = result.exitCode;
  run.out = ReadText(out);
  run.err = ReadText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// The user id that UnprivilegedPrefix runs as when the tests run as root.
constexpr uid_t kUnprivilegedUser = 65534;

// A command prefix for Tavrel() that runs the command as an unprivileged
// user, as root bypasses permissions: setpriv to kUnprivilegedUser when the
// tests run as root, nothing otherwise. Empty, with `skip` saying why, when
// that user could not reach `folder` or the binary.
inline std::string UnprivilegedPrefix(const std::filesystem::path& folder, std::string& skip) {
  if (geteuid() != 0) return "";
  if (!HaveProgram("setpriv")) {
    skip = "setpriv is needed to drop root";
    return "";
  }
  for (std::filesystem::path p = folder; p != p.parent_path(); p = p.parent_path()) {
    struct stat info {};
    if (stat(p.c_str(), &info) == 0 && (info.st_mode & 0001) == 0) {
      skip = p.string() + " is closed to other users";
      return "";
    }
  }
  const std::string prefix = "setpriv --reuid=" + std::to_string(kUnprivilegedUser) +
                             " --regid=" + std::to_string(kUnprivilegedUser) + " --clear-groups";
  if (RunCommand(prefix + " test -x " + ShellQuoted(TavrelBinary())).exitCode != 0) {
    skip = "the unprivileged user cannot run " + TavrelBinary();
    return "";
  }
  return prefix;
}

// The bytes of a 24-bit Windows bitmap of width x height up to its
// pixels, which follow it bottom row first, each row `BmpStride` bytes.
inline std::uint32_t BmpStride(std::int32_t width) { return (std::uint32_t(width) * 3 + 3) / 4 * 4; }
inline Bytes BmpHeader(std::int32_t width, std::int32_t height) {
  const std::uint32_t pixels = BmpStride(width) * std::uint32_t(height);
  Bytes bmp(54, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  put32(22, std::uint32_t(height));
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel
  put32(34, pixels);
  return bmp;
}

// A 24-bit Windows bitmap, bottom-up; colorAt(x, topRow) gives 0xRRGGBB.
template <typename ColorAt>
void WriteBmp(const std::filesystem::path& path, std::int32_t width, std::int32_t height, ColorAt colorAt) {
  const std::uint32_t stride = BmpStride(width);
  Bytes bmp = BmpHeader(width, height);
  bmp.resize(54 + stride * std::uint32_t(height), 0);
  for (std::int32_t top = 0; top < height; ++top) {
    std::uint8_t* row = bmp.data() + 54 + std::size_t(height - 1 - top) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t rgb = colorAt(x, top);
      row[3 * x] = std::uint8_t(rgb);
      row[3 * x + 1] = std::uint8_t(rgb >> 8);
      row[3 * x + 2] = std::uint8_t(rgb >> 16);
    }
  }
  WriteFileBytes(path, bmp);
}

// The same picture as PNG, made by netpbm from the bitmap; false when
// netpbm is missing.
inline bool ConvertBmpToPng(const std::filesystem::path& bmp, const std::filesystem::path& png) {
  return RunCommand("bmptopnm " + ShellQuoted(bmp) + " 2>/dev/null | pnmtopng > " + ShellQuoted(png)).exitCode == 0;
}

// The RGB samples of a PNG as netpbm decodes it; empty when it cannot.
inline std::vector<int> PngSamples(const std::filesystem::path& png) {
  const std::filesystem::path pnm = png.string() + ".pnm";
  if (RunCommand("pngtopnm " + ShellQuoted(png) + " > " + ShellQuoted(pnm)).exitCode != 0) return {};
  return ParsePnm(ReadFileBytes(pnm)).samples;
}

// Lines of text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tavrel::test
