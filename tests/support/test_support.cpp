/*
 * Sets up surroundings for tests and gives them values to compare with. Scratch folders and the
 * small mounted file system live from constructor to destructor, the mount point being made inside
 * a scratch folder. The program lookup goes through the shell runner and seed saving through the
 * file writer. On the picture side, two functions drive the summing sink and pass on a Status,
 * while a plain loop works out a box mean without that sink.
 */
#include "tests/support/test_support.h"

#include "pipeline/file_writer.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>

namespace tavrel::test {

std::filesystem::path CorpusPath(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(TAVREL_CORPUS_DIR) / relative;
  std::error_code error;
  // The error_code overload makes a failed lookup count as absent instead of throwing.
  return std::filesystem::exists(path, error) ? path : std::filesystem::path();
}

bool HaveProgram(const std::string& program) {
  return RunCommand("command -v '" + program + "' >/dev/null 2>&1").exitCode == 0;
}

CTempFolder::CTempFolder() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tavrel-test-" + std::to_string(random()));
    std::error_code error;
    // True only when this call made the folder. A name already taken gives false, and the next
    // attempt draws another number.
    if (std::filesystem::create_directory(candidate, error)) {
      m_path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

CTempFolder::~CTempFolder() {
  std::error_code error;
  // Folders made read-only by a test must become writable again to go away.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  // The walk opens a subfolder only when it steps on from that entry, so the rights added here
  // come in time.
  for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, error))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(m_path, error);
}

CSmallFileSystem::CSmallFileSystem(std::size_t bytes) {
  const std::filesystem::path mountPoint = m_folder / "small";
  std::filesystem::create_directory(mountPoint);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  // m_path is set only after a successful mount, so the destructor never unmounts something that
  // was not mounted.
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) m_path = mountPoint;
}

CSmallFileSystem::~CSmallFileSystem() {
  // Runs before m_folder is destroyed, so the mount is detached before its folder is removed.
  // MNT_DETACH works even while files on it are still open.
  if (!m_path.empty()) umount2(m_path.c_str(), MNT_DETACH);
}

std::vector<std::string> Leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Searching back from position 0 can match only at the start, which makes this a prefix test.
    if (name.rfind(kTemporaryFilePrefix, 0) == 0) names.push_back(name);
  }
  return names;
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  // The parentheses let the redirection cover every command of a line such as "a; b", not just the
  // last.
  const std::string full = "(" + commandLine + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A death by signal is reported the shell's way: signal 9 gives 137. If popen failed, exitCode
  // has stayed -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void SaveFuzzSeed(const std::vector<std::uint8_t>& bytes) {
  const char* folder = std::getenv("TAVREL_SEED_DIR");
  if (!folder || !*folder) return;
  // FNV-1a: equal inputs share one file, and names stay stable across runs.
  std::uint64_t hash = 14695981039346656037u;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  // Sixteen hexadecimal digits and the terminating zero.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  WriteFileBytes(std::filesystem::path(folder) / name, bytes);
}

Rgb EntryOf(const CColorPalette& palette, std::uint16_t index) {
  std::uint8_t red, green, blue;
  palette.GetEntry(index, red, green, blue);
  return {red, green, blue};
}

std::uint32_t ScrambledColor(std::int32_t x, std::int32_t y) {
  // Unsigned arithmetic, so the products wrap. (0, 0) stays 0 through every step and comes out
  // black.
  std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return (v ^ (v >> 15)) & 0xFFFFFF;
}

Status SumPreview(const CPixelImage& picture, CPixelImage& preview, const CropChoice& choice) {
  const auto put = [&](CPictureSink& sink) {
    PutImage(picture, sink);
    return Status::Ok();
  };
  const Result<PreviewCut> cut = StreamPreview(picture.width, picture.height, choice, put, preview);
  return cut.status();
}

Status SumResample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  // The area is exactly the source's rectangle, so no sample can be inside the area yet outside
  // the source and count as white.
  CBoxSumSink sink(source.width, source.height, {crop, {0, 0, source.width, source.height}}, dest);
  PutImage(source, sink);
  return sink.Finish();
}

std::uint32_t PlainBoxFilterPixel(const CPixelImage& source, const CropRect& crop, std::int32_t destW,
                                  std::int32_t destH, std::int32_t j, std::int32_t i) {
  // 64 bits, since a side of 32768 or more times 65536 overflows 32. A crop 320 wide onto 160
  // gives 131072, a step of 2: pixel 1 takes columns 2, 3 and 4, and pixel 2 starts at 4 again.
  const std::int64_t stepX = std::int64_t{crop.width} * 65536 / destW;
  const std::int64_t stepY = std::int64_t{crop.height} * 65536 / destH;
  // The shift rounds down, also below zero: -24576 becomes column -1, where a division would give
  // 0 and pull in a sample from inside the source.
  const std::int64_t left = (std::int64_t{crop.x} * 65536 + j * stepX) >> 16;
  const std::int64_t bottom = (std::int64_t{crop.y} * 65536 + i * stepY) >> 16;
  std::uint64_t sum[3] = {}, count = 0;
  for (std::int64_t y = bottom; y <= bottom + (stepY >> 16); ++y) {
    for (std::int64_t x = left; x <= left + (stepX >> 16); ++x) {
      if (x < 0 || y < 0 || x >= source.width || y >= source.height) continue;
      const std::uint32_t p = source.GetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
      ++count;
    }
  }
  // A box wholly outside the source is black, and the divisions below never see a zero count.
  if (count == 0) return 0;
  return static_cast<std::uint32_t>(sum[0] / count | (sum[1] / count) << 8 | (sum[2] / count) << 16);
}

}  // namespace tavrel::test
