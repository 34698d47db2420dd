// A single-image HEIC decodes on libde265's own workers, out of the
// decode's share of the cores: the rows of a wavefront stream at once, and
// the filters after them in any stream. The pixels are those the decoding
// thread gives alone, however many workers the decode is given (libde265
// starts at most 32). What starting them under a process limit does is
// held by tests/cli/thread_limit_test.cpp; how much faster it is, by
// bench/compare.sh.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/image/photo_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// The bits of an HEVC unit's payload, after its two-byte header, with the
// bytes that keep start codes out of it (0x03 after two zeros) taken out.
class CHevcBits {
 public:
  explicit CHevcBits(const FileBytes& unit) {
    int zeros = 0;
    for (std::size_t i = 2; i < unit.size(); ++i) {
      if (zeros >= 2 && unit[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = unit[i] == 0 ? zeros + 1 : 0;
      m_bytes.push_back(unit[i]);
    }
  }

  bool Bit() {
    if (m_at >= 8 * m_bytes.size()) throw std::runtime_error("HEVC unit cut short");
    const bool bit = (m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1;
    ++m_at;
    return bit;
  }
  void Skip(int bits) {
    for (int i = 0; i < bits; ++i) Bit();
  }
  // An Exp-Golomb code, signed or not: read only to be passed over.
  void SkipGolomb() {
    int zeros = 0;
    while (!Bit()) ++zeros;
    Skip(zeros);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// What a stream's picture parameter set lets a decoder do in parallel.
struct ParallelTools {
  bool tiles = false;
  bool wavefront = false;
};

// The fields of a picture parameter set up to entropy_coding_sync_enabled_flag.
ParallelTools ReadParameterSet(const FileBytes& unit) {
  CHevcBits bits(unit);
  bits.SkipGolomb();  // its id
  bits.SkipGolomb();  // its sequence parameter set's
  bits.Skip(7);       // dependent slices, output flag, extra slice header bits (3), sign hiding, CABAC init
  for (int i = 0; i < 3; ++i) bits.SkipGolomb();  // references in the two lists, initial QP
  bits.Skip(2);                                    // constrained intra prediction, transform skip
  if (bits.Bit()) bits.SkipGolomb();               // QP deltas, and their depth
  bits.SkipGolomb();                               // Cb and Cr QP offsets
  bits.SkipGolomb();
  bits.Skip(4);  // slice chroma QP offsets, weighted prediction (2), transquant bypass
  ParallelTools tools;
  tools.tiles = bits.Bit();
  tools.wavefront = bits.Bit();
  return tools;
}

// The tools of the picture parameter set in a HEIC's "hvcC": a record of
// 22 bytes, then arrays of units of one type each.
ParallelTools ReadParallelTools(const FileBytes& heic) {
  constexpr int kParameterSetType = 34;
  const FileBytes config = TakeCodedImage(heic, false).config;
  std::size_t at = 23;
  for (std::uint64_t arrays = ReadBig(config, 22, 1); arrays > 0; --arrays) {
    const auto type = static_cast<int>(ReadBig(config, at, 1) & 0x3F);
    const std::uint64_t units = ReadBig(config, at + 1, 2);
    at += 3;
    for (std::uint64_t u = 0; u < units; ++u) {
      const auto length = static_cast<std::size_t>(ReadBig(config, at, 2));
      at += 2;
      if (at + length > config.size()) break;
      if (type == kParameterSetType)
        return ReadParameterSet(FileBytes(config.begin() + static_cast<std::ptrdiff_t>(at),
                                          config.begin() + static_cast<std::ptrdiff_t>(at + length)));
      at += length;
    }
  }
  throw std::runtime_error("no picture parameter set in hvcC");
}

// Detail x265 spends bits on, in every CTB: gradients under a pattern.
RgbPicture Detailed(std::int32_t width, std::int32_t height) {
  return MakeRgb(width, height, [&](std::int32_t x, std::int32_t y) {
    const auto noise = static_cast<std::uint32_t>((x * 7919 + y * 104729) ^ (x * y)) & 0x3F;
    return (x * 191 / width + noise) << 16 | ((x ^ y) & 0xFF) << 8 | (y * 191 / height + noise);
  });
}

struct Stream {
  const char* name;
  std::int32_t width, height;
  int bits;
  std::vector<HeifParameter> parameters;
  bool wavefront;
};

TEST(HeicThreads, ASingleImageHasTheSamePixelsOnAnyNumberOfWorkers) {
  const Stream streams[] = {
      {"wavefront rows, x265's default through libheif; CTBs cut at the edges", 712, 530, 8, {}, true},
      {"wavefront rows of 16 x 16 CTBs", 400, 300, 8, {{"x265:ctu", "16"}}, true},
      {"wavefront rows, 10 bits", 640, 400, 10, {}, true},
      {"no wavefront rows: the filters alone are parallel", 640, 480, 8, {{"x265:wpp", "0"}}, false},
  };
  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    const FileBytes heic =
        EncodeHeif(Detailed(stream.width, stream.height), 1, stream.bits, heif_compression_HEVC, {}, stream.parameters);
    const ParallelTools tools = ReadParallelTools(heic);
    ASSERT_EQ(tools.wavefront, stream.wavefront);
    EXPECT_FALSE(tools.tiles);  // x265 writes none
    LoadResult alone;
    {
      const CWorkerBudgetScope none(0);
      alone = LoadBytes(heic);
    }
    ASSERT_TRUE(alone.rendered) << alone.error;
    for (const unsigned workers : {2u, 3u, 8u, 40u}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      const CWorkerBudgetScope budget(workers);
      const LoadResult shared = LoadBytes(heic);
      ASSERT_TRUE(shared.rendered) << shared.error;
      EXPECT_TRUE(SamePixels(shared.picture, alone.picture));
    }
  }
}

}  // namespace
}  // namespace tavrel::test
