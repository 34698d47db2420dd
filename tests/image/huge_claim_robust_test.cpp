// Pictures whose headers claim a huge size over a body of a few bytes. Each
// must be refused as "picture too large" or "truncated" (or, where the
// bytes are whole but say too little, "corrupt"), and the work and
// memory spent on it must follow from its bytes, not from its claim: the
// load runs in a child process whose peak resident memory is measured, and
// a claim of hundreds of megapixels may raise it by no more than a little.
// Where the format bounds how many pixels a byte can give (BMP, GIF, PNG,
// sequential JPEG), the claim is refused with the header, before any image
// is made.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "image/picture_file.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The claims are of 64 to 200 megapixels, 190 MB and more as an image; a
// load that drew or cleared its image would rise by that much. Under the
// address sanitizer, making an image also writes its shadow, an eighth of
// its size: up to 75 MB at the pixel limit.
constexpr long kShadowKb = kAddressSanitized ? 3 * kMaxPicturePixels / 8 / 1024 : 0;
constexpr long kMaxRiseKb = 32 * 1024 + kShadowKb;

void PutLe16(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  PutLe16(bytes, at, value);
  PutLe16(bytes, at + 2, value >> 16);
}
void PutBe16(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// A Windows bitmap header (info header of 40 bytes, a palette of two
// colours up to 8 bits) followed by `body`.
Bytes Bmp(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint32_t compression, const Bytes& body) {
  const std::uint32_t palette = bits <= 8 ? 8 : 0;
  Bytes bmp(54 + palette, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutLe32(bmp, 2, static_cast<std::uint32_t>(bmp.size() + body.size()));
  PutLe32(bmp, 10, 54 + palette);
  PutLe32(bmp, 14, 40);
  PutLe32(bmp, 18, width);
  PutLe32(bmp, 22, height);
  PutLe16(bmp, 26, 1);
  PutLe16(bmp, 28, bits);
  PutLe32(bmp, 30, compression);
  if (palette) PutLe32(bmp, 46, 2);
  bmp.insert(bmp.end(), body.begin(), body.end());
  return bmp;
}

// A GIF of one 4 x 1 image whose screen and image then claim the sizes given.
Bytes Gif(std::uint16_t width, std::uint16_t height) {
  Bytes gif = OneImageGif(4, 1, 0, 0, false, {{1, 2, 3, 4}});
  PutLe16(gif, 6, width);
  PutLe16(gif, 8, height);
  const std::size_t descriptor = 13 + 3 * 16;  // after the screen and its table of 16
  EXPECT_EQ(gif.at(descriptor), ',');
  PutLe16(gif, descriptor + 5, width);
  PutLe16(gif, descriptor + 7, height);
  return gif;
}

// A 1 x 1 PNG whose header then claims the size given.
Bytes Png(std::uint32_t width, std::uint32_t height) {
  Bytes png = EncodePng(1, 1, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, {{1, 2, 3}});
  Bytes fields(13, 0);
  for (int i = 0; i < 4; ++i) {
    fields[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    fields[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  fields[8] = 8;
  fields[9] = PNG_COLOR_TYPE_RGB;
  const Bytes ihdr = PngChunk("IHDR", fields);
  std::copy(ihdr.begin(), ihdr.end(), png.begin() + 8);
  return png;
}

// An 8 x 8 JPEG whose frame then claims the size given; cut before its end
// marker, or whole (its scans then end before their blocks do).
Bytes Jpeg(std::uint16_t width, std::uint16_t height, bool progressive, bool cut = true) {
  JpegOptions options;
  options.progressive = progressive;
  Bytes jpeg = EncodeJpeg(MakeRgb(8, 8, [](int x, int y) { return 0x102030u * static_cast<std::uint32_t>(x + y); }),
                          options);
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      PutBe16(jpeg, i + 5, height);
      PutBe16(jpeg, i + 7, width);
      break;
    }
  if (cut) jpeg.resize(jpeg.size() - 2);
  return jpeg;
}

std::size_t FindRiffChunk(const Bytes& webp, const char* type) {
  for (std::size_t at = 12; at + 8 <= webp.size(); at += 8 + ((webp[at + 4] | webp[at + 5] << 8) + 1) / 2 * 2)
    if (std::memcmp(&webp[at], type, 4) == 0) return at;
  ADD_FAILURE() << "no " << type << " chunk";
  return 0;
}

const Bytes kOpaque8x8 = [] {
  Bytes rgba;
  for (int i = 0; i < 64; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 4), std::uint8_t(255 - i), 90, 255});
  return rgba;
}();

// The container and its one chunk claim a megabyte more than the bytes
// hold, as in a file cut short.
void CutShort(Bytes& webp, std::size_t chunk) {
  constexpr std::uint32_t kMissing = 1u << 20;
  PutLe32(webp, 4, static_cast<std::uint32_t>(webp.size() - 8) + kMissing);
  PutLe32(webp, chunk + 4, static_cast<std::uint32_t>(webp.size() - chunk - 8) + kMissing);
}

// An 8 x 8 lossy WebP whose frame header then claims the size given.
Bytes LossyWebp(std::uint16_t width, std::uint16_t height) {
  Bytes webp = EncodeLossy(8, 8, kOpaque8x8);
  const std::size_t frame = FindRiffChunk(webp, "VP8 ") + 8;
  PutLe16(webp, frame + 6, width);
  PutLe16(webp, frame + 8, height);
  return webp;
}

// An 8 x 8 lossless WebP whose header then claims the size given; cut
// short, or whole (its pixel codes then end before the claimed pixels do,
// which libwebp calls a bitstream error).
Bytes LosslessWebp(std::uint32_t width, std::uint32_t height, bool cut) {
  Bytes webp = EncodeLossless(8, 8, kOpaque8x8);
  const std::size_t chunk = FindRiffChunk(webp, "VP8L");
  if (cut) CutShort(webp, chunk);
  const std::size_t header = chunk + 8;
  EXPECT_EQ(webp[header], 0x2F);
  std::uint32_t fields = webp[header + 1] | webp[header + 2] << 8 | webp[header + 3] << 16 |
                         static_cast<std::uint32_t>(webp[header + 4]) << 24;
  fields = (fields & 0xF0000000u) | ((height - 1) << 14) | (width - 1);
  PutLe32(webp, header + 1, fields);
  return webp;
}

// A 4 x 2 TIFF in one strip whose directory then claims the size given, the
// strip holding all its rows.
Bytes Tiff(std::uint32_t width, std::uint32_t height) {
  Bytes tiff = EncodeTiff(MakeRgb(4, 2, [](int x, int y) { return 0x203040u * static_cast<std::uint32_t>(x + y); }), 1);
  EXPECT_EQ(tiff[0], 'I');
  const std::size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<std::size_t>(tiff[7]) << 24;
  const std::size_t entries = tiff[directory] | tiff[directory + 1] << 8;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    const std::uint32_t tag = tiff[entry] | tiff[entry + 1] << 8;
    const std::uint32_t value = tag == 256 ? width : tag == 257 || tag == 278 ? height : 0;
    if (!value) continue;
    PutLe16(tiff, entry + 2, 4);  // LONG
    PutLe32(tiff, entry + 8, value);
  }
  return tiff;
}

// A JPEG XL codestream of nothing but its size and default metadata.
Bytes JxlHeader(std::uint32_t width, std::uint32_t height) {
  Bytes jxl = {0xFF, 0x0A};
  int count = 0;  // bits written, first in the low bits of each byte
  const auto put = [&](std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++count) {
      if (count % 8 == 0) jxl.push_back(0);
      jxl.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (count % 8));
    }
  };
  put(0, 1);                    // not a multiple of 8 given in 5 bits
  put(3, 2), put(height - 1, 30);  // height: 30 bits
  put(0, 3);                    // no ratio: the width follows
  put(3, 2), put(width - 1, 30);
  put(1, 1);                    // all metadata default
  return jxl;
}

// A 64 x 64 HEIC whose declared size ("ispe") then claims the size given.
Bytes Heif(std::uint32_t width, std::uint32_t height) {
  Bytes heif = EncodeHeif(MakeRgb(64, 64, [](int x, int y) { return 0x010203u * static_cast<std::uint32_t>(x ^ y); }), 1);
  for (std::size_t i = 4; i + 16 <= heif.size(); ++i)
    if (std::memcmp(&heif[i], "ispe", 4) == 0) {
      for (int b = 0; b < 4; ++b) {
        heif[i + 8 + b] = static_cast<std::uint8_t>(width >> (24 - 8 * b));
        heif[i + 12 + b] = static_cast<std::uint8_t>(height >> (24 - 8 * b));
      }
    }
  return heif;
}

long StatusField(const char* name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  return -1;
}

struct LoadOutcome {
  bool loaded = false;   // the header was accepted
  int kind = -1;         // the StatusKind of Load or of RenderToImage, -1 when the child failed
  std::string reason;    // its reason
  long riseKb = -1;      // peak resident memory above the start, -1 when not measured
};

// Loads and draws `bytes` as the converter does, in a child process that
// reports the outcome and how far its peak resident memory rose.
LoadOutcome LoadInChild(const Bytes& bytes) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // Forget the peak inherited from the parent (Linux 4.0 and later).
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    const bool measured = clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0;
    const long start = StatusField("VmRSS:");
    Result<CPictureFile> picture = DecodePictureBytes(bytes);
    Status status = picture.status();
    const bool loaded = status.ok();
    if (loaded) {
      CPixelImage image;
      status = picture->RenderToImage(image);
    }
    const long rise = measured ? StatusField("VmHWM:") - start : -1;
    const std::string report = std::to_string(loaded) + " " + std::to_string(rise) + " " +
                               std::to_string(static_cast<int>(status.kind())) + " " + status.reason();
    if (write(channel[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  LoadOutcome outcome;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.reason = "the child process failed";
    return outcome;
  }
  char* rest = nullptr;
  outcome.loaded = std::strtol(report.c_str(), &rest, 10) != 0;
  outcome.riseKb = std::strtol(rest, &rest, 10);
  outcome.kind = static_cast<int>(std::strtol(rest, &rest, 10));
  outcome.reason = *rest == ' ' ? rest + 1 : rest;
  return outcome;
}

struct HugeClaim {
  const char* what;
  Bytes bytes;
  StatusKind kind;        // of the failure
  bool refusedByHeader;   // Load fails, so no image is ever made
};

constexpr StatusKind kTooLarge = StatusKind::kTooLarge;
constexpr StatusKind kTruncated = StatusKind::kTruncated;

std::vector<HugeClaim> HugeClaims() {
  return {
      {"BMP 24-bit, 20000 x 10000 over 6 bytes", Bmp(20000, 10000, 24, 0, Bytes(6, 0x7F)), kTruncated, true},
      {"BMP run-length, 20000 x 10000, a run and no end", Bmp(20000, 10000, 8, 1, {255, 1, 255, 2}), kTruncated, true},
      {"BMP 100000 x 100000", Bmp(100000, 100000, 24, 0, Bytes(6, 0)), kTooLarge, true},
      {"GIF screen and image 20000 x 10000", Gif(20000, 10000), kTruncated, true},
      {"GIF screen 65535 x 65535", Gif(65535, 65535), kTooLarge, true},
      {"PNG 20000 x 10000", Png(20000, 10000), kTruncated, true},
      {"PNG 30000 x 30000", Png(30000, 30000), kTooLarge, true},
      {"baseline JPEG 20000 x 10000", Jpeg(20000, 10000, false), kTruncated, true},
      {"progressive JPEG 8000 x 8000, cut short", Jpeg(8000, 8000, true), kTruncated, false},
      {"progressive JPEG 8000 x 8000, whole", Jpeg(8000, 8000, true, false), kTruncated, false},
      {"JPEG 65000 x 65000", Jpeg(65000, 65000, false), kTooLarge, true},
      {"lossy WebP 16000 x 12000", LossyWebp(16000, 12000), kTruncated, false},
      {"lossless WebP 9000 x 9000, cut short", LosslessWebp(9000, 9000, true), kTruncated, false},
      {"lossless WebP 9000 x 9000, whole", LosslessWebp(9000, 9000, false), StatusKind::kCorrupt, false},
      {"lossless WebP 16384 x 16384", LosslessWebp(16384, 16384, true), kTooLarge, true},
      {"TIFF 20000 x 10000 in one strip of 24 bytes", Tiff(20000, 10000), kTruncated, false},
      {"TIFF 100000 x 100000", Tiff(100000, 100000), kTooLarge, true},
      {"JPEG XL 5000 x 4000 without a frame", JxlHeader(5000, 4000), kTruncated, false},
      {"JPEG XL 100000 x 100000", JxlHeader(100000, 100000), kTooLarge, true},
      {"HEIC declaring 6000 x 4000 over a 64 x 64 image", Heif(6000, 4000), StatusKind::kCorrupt, false},
      {"HEIC declaring 2000000 x 64", Heif(2000000, 64), kTooLarge, true},
  };
}

TEST(HugeClaims, FailAsTooLargeOrTruncatedWithMemoryBoundedByTheirBytes) {
  for (const HugeClaim& claim : HugeClaims()) {
    SCOPED_TRACE(claim.what);
    ASSERT_LT(claim.bytes.size(), 4096u);  // tables and all
    const LoadOutcome outcome = LoadInChild(claim.bytes);
    EXPECT_EQ(outcome.kind, static_cast<int>(claim.kind)) << outcome.reason;
    EXPECT_EQ(outcome.loaded, !claim.refusedByHeader) << outcome.reason;
    if (outcome.riseKb < 0) {
      // A kernel or container that does not let a process reset its peak
      // leaves the reasons to check, not the memory.
      std::cout << "peak memory not measured: /proc/self/clear_refs cannot be written\n";
      continue;
    }
    EXPECT_LT(outcome.riseKb, kMaxRiseKb) << "the load's peak memory rose by " << outcome.riseKb << " KB";
  }
}

}  // namespace
}  // namespace tavrel::test
