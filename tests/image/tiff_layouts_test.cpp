// TIFF layouts beyond plain RGB, each written by libtiff: grey of every
// depth from 1 to 16 bits with and without alpha, uncompressed tiles of
// any size, CMYK of other depths than 8, and the layouts that are refused,
// which must be named. Pillow and tiffcp are the peers where they read the
// layout; elsewhere the samples the test wrote are the reference, rounded
// to 8 bits as every deep format is: (v * 255 + max / 2) / max.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/picture_test_support.h"
#include "tests/image/tiff_fixtures.h"
#include "tests/pipeline/color_test_support.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

// Builds small TIFF files in memory from a layout description and a function giving the sample at
// a pixel and channel, loads them, and checks the picture or the error text. The sample functions
// depend on nothing but their arguments, so a test can call the same one to write the file and to
// work out what the picture must be. Peer tools get those same bytes through a temporary folder.
// Cases are rows of a table, named through SCOPED_TRACE: a failed ASSERT ends the whole test, a
// failed EXPECT lets the next row run.
constexpr char kPython[] = "/usr/bin/python3";

// Samples spread over every value of `bits` bits, different for each
// pixel and channel.
std::uint32_t Spread(std::uint32_t x, std::uint32_t y, int c, int bits) {
  // Multiplicative hashing: the product wraps modulo 2^32, and its top bits, which depend on the
  // whole input, are the ones kept. Pixel (1, 0) of channel 0 gives 222 at 8 bits and 1 at 1 bit;
  // pixel (0, 0) of channel 0 gives 0 at any depth. `bits` must be from 1 to 32, as a shift by 32
  // is undefined.
  const std::uint32_t mixed = (x * 37 + y * 11 + static_cast<std::uint32_t>(c) * 101) * 2654435761u;
  return mixed >> (32 - bits);
}

// Adding half of max before dividing rounds to nearest: 2048 of 12 bits is (522240 + 2047) / 4095
// = 128. At 1 bit the results are 0 and 255, and at 8 bits the sample comes back unchanged. The
// largest 16-bit product, 65535 * 255, still fits 32 bits.
std::uint8_t Rounded(std::uint32_t sample, int bits) {
  const std::uint32_t max = (1u << bits) - 1;
  return static_cast<std::uint8_t>((sample * 255 + max / 2) / max);
}

// False also when Python itself is missing, so the tests then drop the comparison with Pillow
// instead of failing.
bool HavePillow() { return RunCommand(std::string(kPython) + " -c 'import PIL'").exitCode == 0; }

// What Pillow reads of `tiff`: its mode, and every sample of every pixel as
// a number (the stored value for 16-bit modes, 0 to 255 otherwise), or
// mode "" when Pillow cannot read it.
struct PillowSamples {
  std::string mode;
  std::vector<int> samples;
};

// Runs a short script that prints the mode and then one line per pixel. With `asRgba` Pillow
// converts first, so there are four samples a pixel whatever the file's mode was.
PillowSamples ReadWithPillow(const std::vector<std::uint8_t>& tiff, bool asRgba) {
  const CTempFolder folder;
  WriteFileBytes(folder / "picture.tif", tiff);
  // Pixels of one channel come from getdata() as plain numbers, so they are wrapped in a tuple to
  // print the same way as pixels of several.
  const std::string script = std::string("from PIL import Image\n") +
                             "im = Image.open('" + (folder / "picture.tif").string() + "')\n" +
                             (asRgba ? "im = im.convert('RGBA')\n" : "") +
                             "print(im.mode)\n"
                             "for p in im.getdata(): print(*(p if isinstance(p, tuple) else (p,)))\n";
  // Run from a file, the script's own quotes and line breaks need no quoting for the shell.
  WriteFileBytes(folder / "read.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  const CommandResult result = RunCommand(std::string(kPython) + " " + ShellQuoted(folder / "read.py") + " 2>/dev/null");
  PillowSamples read;
  // A picture Pillow cannot open ends the script with an exception and so a nonzero exit code; the
  // mode stays empty, which callers take as "not read".
  if (result.exitCode != 0) return read;
  std::istringstream lines(result.output);
  lines >> read.mode;
  // Line breaks count as any other space here, so the samples end up interleaved: channel c of
  // pixel i stands at i * channels + c.
  for (int sample; lines >> sample;) read.samples.push_back(sample);
  return read;
}

// The expected picture is computed from the written samples for each case; Pillow is a second
// opinion on those cases it can read.
TEST(TiffLayouts, GreyOfEveryDepthIsRoundedToEightBits) {
  struct Case {
    std::string name;
    TiffLayout layout;
  };
  std::vector<Case> cases;
  for (std::uint16_t bits = 1; bits <= 16; ++bits) {
    TiffLayout layout;
    layout.bits = bits;
    cases.push_back({std::to_string(bits) + "-bit grey", layout});
  }
  // `change` runs after the depth is set and before the layout is copied into the table, so a
  // variant states just what differs from plain grey of that depth.
  const auto variant = [&](const char* name, std::uint16_t bits, auto change) {
    TiffLayout layout;
    layout.bits = bits;
    change(layout);
    cases.push_back({name, layout});
  };
  variant("12-bit grey, 0 white", 12, [](TiffLayout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; });
  variant("5-bit grey, 0 white", 5, [](TiffLayout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; });
  variant("12-bit grey in tiles", 12, [](TiffLayout& l) { l.tileWidth = l.tileLength = 16; });
  variant("10-bit grey in LZW tiles", 10, [](TiffLayout& l) { l.tileWidth = 32, l.tileLength = 16, l.compression = COMPRESSION_LZW; });
  variant("16-bit grey, big-endian", 16, [](TiffLayout& l) { l.bigEndian = true; });
  variant("16-bit grey in Deflate strips", 16, [](TiffLayout& l) { l.compression = COMPRESSION_ADOBE_DEFLATE; });
  variant("7-bit grey in one strip of 150 rows", 7, [](TiffLayout& l) { l.height = 150, l.rowsPerStrip = 150; });
  variant("3-bit grey in one LZW strip of 150 rows", 3,
          [](TiffLayout& l) { l.height = 150, l.rowsPerStrip = 150, l.compression = COMPRESSION_LZW; });
  const bool pillow = HavePillow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bits = c.layout.bits;
    // With PHOTOMETRIC_MINISWHITE a stored 0 is white. The samples written are the same, and the
    // expected grey is inverted after rounding: 2048 of 12 bits rounds to 128 and is drawn as 127.
    const bool white = c.layout.photometric == PHOTOMETRIC_MINISWHITE;
    const std::vector<std::uint8_t> tiff =
        EncodeTiffLayout(c.layout, [&](std::uint32_t x, std::uint32_t y, int) { return Spread(x, y, 0, bits); });
    const LoadResult result = LoadBytes(tiff);
    ASSERT_TRUE(result.rendered) << result.error;
    const RgbPicture expected = MakeRgb(static_cast<std::int32_t>(c.layout.width),
                                        static_cast<std::int32_t>(c.layout.height), [&](int x, int y) {
      const std::uint8_t grey = Rounded(Spread(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, bits), bits);
      // Multiplying by 0x010101 copies the grey into red, green and blue: 128 becomes 0x808080.
      return 0x010101u * static_cast<std::uint8_t>(white ? 255 - grey : grey);
    });
    EXPECT_TRUE(SamePixels(result.picture, expected));
    // Where Pillow reads the depth, it reads the same samples.
    const PillowSamples read = pillow && !white ? ReadWithPillow(tiff, false) : PillowSamples{};
    // Reached with no Pillow, for a white-is-zero case, or for a depth Pillow refuses; the
    // computed picture has been compared by now.
    if (read.mode.empty()) continue;
    // The picture holds three bytes a pixel and Pillow's grey one sample. Equal counts keep the
    // indexing below within both.
    ASSERT_EQ(read.samples.size(), result.picture.rgb.size() / 3) << read.mode;
    for (std::size_t i = 0; i < read.samples.size(); ++i) {
      // The rfind call tests for a prefix, so byte-order variants such as "I;16B" match too. These
      // modes hold stored values, rounded by the depth of the case and not by 16: 4095 of a 12-bit
      // file is 255, where rounding from 16 bits would give 16.
      const int grey = read.mode.rfind("I;16", 0) == 0 ? Rounded(static_cast<std::uint32_t>(read.samples[i]), bits)
                                                      : read.samples[i];
      // Red alone is enough, since SamePixels has compared the three channels with the expected
      // grey.
      ASSERT_EQ(result.picture.rgb[3 * i], grey) << read.mode << ", pixel " << i;
    }
  }
}

// Grey 100 at a coverage of 128 onto white is 177; alpha that is not
// associated was taken for associated (227), and 16-bit alpha ignored (100).
TEST(TiffLayouts, GreyWithAlphaIsBlendedOntoWhiteAsItIsStored) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    int extra;
    bool planes;
  };
  const Case cases[] = {
      {"8-bit", 8, EXTRASAMPLE_UNASSALPHA, false},
      {"16-bit", 16, EXTRASAMPLE_UNASSALPHA, false},
      {"8-bit in planes", 8, EXTRASAMPLE_UNASSALPHA, true},
      {"12-bit", 12, EXTRASAMPLE_UNASSALPHA, false},
      {"8-bit associated", 8, EXTRASAMPLE_ASSOCALPHA, false},
      {"16-bit associated", 16, EXTRASAMPLE_ASSOCALPHA, false},
  };
  const bool pillow = HavePillow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout layout;
    layout.bits = c.bits;
    // Channel 0 is the grey and channel 1 its alpha.
    layout.samples = 2;
    layout.extraSample = c.extra;
    layout.planes = c.planes;
    const std::uint32_t max = (1u << c.bits) - 1;
    const bool associated = c.extra == EXTRASAMPLE_ASSOCALPHA;
    // Associated grey is at most its coverage.
    const auto sample = [&](std::uint32_t x, std::uint32_t y, int channel) {
      const std::uint32_t alpha = Spread(x, y, 1, c.bits);
      if (channel == 1) return alpha;
      // The remainder by alpha + 1 lies between 0 and alpha, and an alpha of 0 gives grey 0
      // without dividing by zero.
      return associated ? Spread(x, y, 0, c.bits) % (alpha + 1) : Spread(x, y, 0, c.bits);
    };
    const std::vector<std::uint8_t> tiff = EncodeTiffLayout(layout, sample);
    const LoadResult result = LoadBytes(tiff);
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, MakeRgb(21, 19, [&](int x, int y) {
      const auto at = [&](int channel) {
        return Rounded(sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), channel), c.bits);
      };
      // Both channels are rounded to 8 bits before blending. Associated grey is already multiplied
      // by its alpha, so only the white showing through is added: 50 at 128 gives 50 + 255 - 128 =
      // 177.
      const std::uint8_t grey = associated ? static_cast<std::uint8_t>(std::min(255, at(0) + 255 - at(1)))
                                           : BlendOntoWhite(at(0), at(1));
      return 0x010101u * grey;
    })));
    if (c.bits == 8 && !associated && !c.planes && pillow) {
      const PillowSamples read = ReadWithPillow(tiff, true);
      ASSERT_EQ(read.mode, "RGBA");
      std::vector<std::uint8_t> rgba(read.samples.begin(), read.samples.end());
      EXPECT_TRUE(SamePixels(result.picture, FromRgba(21, 19, rgba))) << "against Pillow";
    }
    // The one pixel of the report.
    TiffLayout one = layout;
    // Depth, kind of alpha and plane arrangement stay those of the case; only the size changes.
    one.width = one.height = 1;
    const LoadResult single = LoadBytes(EncodeTiffLayout(one, [&](std::uint32_t, std::uint32_t, int channel) {
      // Scales 8-bit values to the depth of the case: 100 becomes 25700 at 16 bits and 1605 at 12,
      // and both round back to 100. Associated grey is stored as 50, about 100 * 128 / 255, so one
      // expected colour serves all the cases.
      return (channel == 0 ? (associated ? 50u : 100u) : 128u) * max / 255;
    }));
    ASSERT_TRUE(single.rendered) << single.error;
    EXPECT_EQ(single.picture.At(0, 0), 0xB1B1B1u);
  }
}

// The same picture in strips, as libtiff's own tiffcp writes it, is the
// reference for each tiled layout, read from a file (in pieces) and from
// memory.
TEST(TiffLayouts, UncompressedTilesOfAnySizeAreRead) {
  if (!HaveProgram("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
  struct Case {
    const char* name;
    std::uint16_t photometric, bits, samples;
    // -1 stands in the rows that have no alpha channel; the fourth sample of CMYK is ink, not an
    // extra one.
    int extra;
    std::uint32_t tileWidth, tileLength;
    bool planes = false;
  };
  const Case cases[] = {
      {"RGB, 16 x 16 tiles", PHOTOMETRIC_RGB, 8, 3, -1, 16, 16},
      {"RGB, 48 x 32 tiles", PHOTOMETRIC_RGB, 8, 3, -1, 48, 32},
      {"RGB in planes, 16 x 16 tiles", PHOTOMETRIC_RGB, 8, 3, -1, 16, 16, true},
      {"16-bit RGB, 16 x 16 tiles", PHOTOMETRIC_RGB, 16, 3, -1, 16, 16},
      {"RGBA, 16 x 16 tiles", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, 16, 16},
      {"palette, 16 x 16 tiles", PHOTOMETRIC_PALETTE, 8, 1, -1, 16, 16},
      {"4-bit palette, 32 x 16 tiles", PHOTOMETRIC_PALETTE, 4, 1, -1, 32, 16},
      {"CMYK, 16 x 16 tiles", PHOTOMETRIC_SEPARATED, 8, 4, -1, 16, 16},
      {"grey, 16 x 16 tiles", PHOTOMETRIC_MINISBLACK, 8, 1, -1, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout layout;
    // Neither side is a multiple of a tile's, so the last column and row of tiles reach past the
    // picture: 16 x 16 tiles make 4 columns by 3 rows, with 5 pixels used in the last of each. A
    // reader that took the padding for pixels would show here.
    layout.width = 53;
    layout.height = 37;
    layout.photometric = c.photometric;
    layout.bits = c.bits;
    layout.samples = c.samples;
    layout.extraSample = c.extra;
    layout.tileWidth = c.tileWidth;
    layout.tileLength = c.tileLength;
    layout.planes = c.planes;
    const std::vector<std::uint8_t> tiled =
        EncodeTiffLayout(layout, [&](std::uint32_t x, std::uint32_t y, int channel) { return Spread(x, y, channel, c.bits); });
    const CTempFolder folder;
    WriteFileBytes(folder / "tiled.tif", tiled);
    // -s asks for strips and -r 8 for eight rows in each.
    ASSERT_EQ(RunCommand("tiffcp -s -r 8 " + ShellQuoted(folder / "tiled.tif") + " " + ShellQuoted(folder / "strips.tif"))
                  .exitCode,
              0);
    // The strips go through the same loader, so a case shows that tiles and strips give equal
    // pictures, not that their colours are right.
    const LoadResult reference = LoadPath(folder / "strips.tif");
    ASSERT_TRUE(reference.rendered) << reference.error;
    for (const LoadResult& result : {LoadPath(folder / "tiled.tif"), LoadBytes(tiled)}) {
      ASSERT_TRUE(result.rendered) << result.error;
      EXPECT_TRUE(SamePixels(result.picture, reference.picture));
    }
  }
}

// CMYK of other depths draws as the 8-bit CMYK of its rounded samples,
// which libtiff's reader draws, with the plain inversion or the file's profile.
TEST(TiffLayouts, DeepCmykDrawsAsItsEightBitRounding) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    bool planes, bigEndian, profile;
  };
  const Case cases[] = {
      {"16-bit", 16, false, false, false},         {"16-bit in planes", 16, true, false, false},
      {"16-bit, big-endian", 16, false, true, false}, {"16-bit with a profile", 16, false, false, true},
      {"12-bit", 12, false, false, false},         {"4-bit in planes", 4, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout layout;
    layout.photometric = PHOTOMETRIC_SEPARATED;
    layout.samples = 4;
    layout.bits = c.bits;
    layout.planes = c.planes;
    layout.bigEndian = c.bigEndian;
    if (c.profile) layout.iccProfile = CmykProfile();
    const auto deep = [&](std::uint32_t x, std::uint32_t y, int channel) { return Spread(x, y, channel, c.bits); };
    const LoadResult result = LoadBytes(EncodeTiffLayout(layout, deep));
    ASSERT_TRUE(result.rendered) << result.error;
    // The copy keeps the profile, so both files take the same path to RGB and differ only in depth
    // and arrangement. A 16-bit sample of 40000 is written here as 156.
    TiffLayout eight = layout;
    eight.bits = 8;
    eight.planes = false;
    const LoadResult reference = LoadBytes(EncodeTiffLayout(
        eight, [&](std::uint32_t x, std::uint32_t y, int channel) { return Rounded(deep(x, y, channel), c.bits); }));
    ASSERT_TRUE(reference.rendered) << reference.error;
    EXPECT_TRUE(SamePixels(result.picture, reference.picture));
  }
}

// The message is compared whole, so a change to its wording in the loader must be made here too.
TEST(TiffLayouts, LayoutsNotReadAreRefusedByName) {
  struct Case {
    std::uint16_t photometric, bits, samples;
    const char* reason;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    // Both factors packed in one byte, horizontal in the high four bits: 0x14 is 1 x 4, and 0x11
    // means no subsampling.
    std::uint16_t subsampling = 0x11;
  };
  const Case cases[] = {
      {PHOTOMETRIC_RGB, 1, 3, "unsupported: TIFF with 1-bit RGB"},
      {PHOTOMETRIC_RGB, 2, 3, "unsupported: TIFF with 2-bit RGB"},
      {PHOTOMETRIC_RGB, 4, 3, "unsupported: TIFF with 4-bit RGB"},
      {PHOTOMETRIC_RGB, 12, 3, "unsupported: TIFF with 12-bit RGB"},
      {PHOTOMETRIC_PALETTE, 16, 1, "unsupported: TIFF with 16-bit palette"},
      {PHOTOMETRIC_YCBCR, 8, 3, "unsupported: TIFF with 8-bit YCbCr subsampled 1 x 4", SAMPLEFORMAT_UINT, 0x14},
      {PHOTOMETRIC_RGB, 16, 3, "unsupported: TIFF with 16-bit floating-point RGB", SAMPLEFORMAT_IEEEFP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TiffLayout layout;
    layout.photometric = c.photometric;
    layout.bits = c.bits;
    layout.samples = c.samples;
    layout.sampleFormat = c.format;
    layout.subsampling[0] = c.subsampling >> 4;
    layout.subsampling[1] = c.subsampling & 15;
    const LoadResult result = LoadBytes(EncodeTiffLayout(layout, [](std::uint32_t, std::uint32_t, int) { return 0; }));
    EXPECT_EQ(result.kind, StatusKind::kUnsupported);
    EXPECT_EQ(result.error, c.reason);
  }
  // A compression libtiff is not built with.
  const std::vector<std::uint8_t> plain = EncodeTiffLayout(TiffLayout{}, [](std::uint32_t, std::uint32_t, int) { return 0; });
  // The file is first written in a layout libtiff can encode, and then its compression field alone
  // is replaced, as libtiff could not write this scheme itself.
  const LoadResult jpeg2000 = LoadBytes(WithShortField(plain, TIFFTAG_COMPRESSION, 34712));
  EXPECT_EQ(jpeg2000.kind, StatusKind::kUnsupported);
  EXPECT_EQ(jpeg2000.error, "unsupported: TIFF compressed with scheme 34712");
}

}  // namespace
}  // namespace tavrel::test
