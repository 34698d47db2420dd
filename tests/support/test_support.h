#pragma once
// Helpers shared by the tests.

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "color/palette.h"
#include "image/pixel_image.h"
#include "image/resample.h"
#include "image/status.h"

namespace tavrel {
// Lets a failed expectation name a Status kind ("Truncated") rather than a number.
inline void PrintTo(StatusKind kind, std::ostream* out) { *out << KindName(kind); }
}  // namespace tavrel

namespace tavrel::test {

// ../shared/corpus/<relative>, or an empty path when the corpus is absent.
std::filesystem::path CorpusPath(const std::string& relative);
// Skips the calling test (GTEST_SKIP) unless the corpus folder exists.
#define TAVREL_REQUIRE_CORPUS(relative)                                        \
  do {                                                                         \
    if (::tavrel::test::CorpusPath(relative).empty())                          \
      GTEST_SKIP() << "test corpus not found: ../shared/corpus/" << (relative); \
  } while (0)

// Whether the tests run under the address sanitizer, whose shadow memory
// and bookkeeping add to every peak of memory measured.
#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_TESTS_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_TESTS_ADDRESS_SANITIZED 1
#endif
#endif
#ifdef TAVREL_TESTS_ADDRESS_SANITIZED
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

// True when `program` is on PATH.
bool HaveProgram(const std::string& program);

// A fresh folder under the system's temporary folder, removed on destruction.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// A tiny tmpfs mounted on a fresh folder while alive, for running out of
// space on purpose. path() is empty when this process may not mount (not
// root, or no mount rights in this container): callers skip then.
class CSmallFileSystem {
 public:
  explicit CSmallFileSystem(std::size_t bytes);
  ~CSmallFileSystem();
  CSmallFileSystem(const CSmallFileSystem&) = delete;
  CSmallFileSystem& operator=(const CSmallFileSystem&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  CTempFolder m_folder;
  std::filesystem::path m_path;
};

// The atomic writer's temporary files left in `folder` (none, after any
// write that returned).
std::vector<std::string> Leftovers(const std::filesystem::path& folder);

struct CommandResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};
// Runs a shell command line and collects what it printed.
CommandResult RunCommand(const std::string& commandLine);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// When TAVREL_SEED_DIR names a folder, keeps a copy of `bytes` there, named
// by their hash: the inputs the tests build become seeds for the fuzz
// targets (fuzz/seeds.sh). Does nothing otherwise.
void SaveFuzzSeed(const std::vector<std::uint8_t>& bytes);

// Makes and creates a 24-bit image; every pixel from `colorAt(x, topRow)`
// as 0xRRGGBB, with topRow counted from the top of the picture.
template <typename ColorAt>
void MakeImage(CPixelImage& image, std::int32_t width, std::int32_t height, ColorAt colorAt) {
  if (!image.Create(width, height)) throw std::runtime_error("cannot create test image");
  for (std::int32_t top = 0; top < height; ++top) {
    std::uint8_t* row = image.Row(height - 1 - top);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t rgb = colorAt(x, top);
      row[3 * x + 0] = static_cast<std::uint8_t>(rgb);
      row[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
    }
  }
}

// A colour as red, green, blue, for comparing palette entries in tables.
using Rgb = std::array<int, 3>;
Rgb EntryOf(const CColorPalette& palette, std::uint16_t index);

// A fixed colour per (x, y) as 0xRRGGBB that differs from its neighbours in
// every channel, so that any shift of a sample or box changes a result.
std::uint32_t ScrambledColor(std::int32_t x, std::int32_t y);

// The preview of `picture` as a load makes it: put row by row through the
// summing sink, cut as `choice` says.
Status SumPreview(const CPixelImage& picture, CPixelImage& preview, const CropChoice& choice = {});
// The crop of `source` into `dest` (created) through the summing sink.
Status SumResample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest);

// Destination pixel (j, i) of the box filter written the plain way: every
// sample through GetPixel, the samples outside the source left out of sums
// and count; 0xBBGGRR-packed as GetPixel packs it.
std::uint32_t PlainBoxFilterPixel(const CPixelImage& source, const CropRect& crop, std::int32_t destW,
                                  std::int32_t destH, std::int32_t j, std::int32_t i);

}  // namespace tavrel::test
