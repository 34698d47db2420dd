// Files on disk are read in pieces (through a small window, or where the
// format's library asks for them), not whole. Whatever a file holds, the outcome must be that of the same
// bytes in memory: the same size, colours and pixels, or the same failure
// in the same words.

#include <fcntl.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/tiff_fixtures.h"
#include "tests/image/webp_fixtures.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

using MakeDecoder = std::unique_ptr<CPictureDecoder> (*)(const CPictureBytes& bytes);

// Picks the decoder by the format's name and not by the bytes, so a file cut to a single byte
// still reaches the decoder under test. The name must be in the table, as the pointer is followed
// unchecked. AVIF files go through the "HEIC" entry too.
MakeDecoder MakerOf(std::string_view format) { return FormatNamed(format)->makeDecoder; }

// What one decode gave, stage by stage. Fields of a stage that was not reached keep their initial
// values, so two decodes that stop at the same point still compare equal field by field.
struct Outcome {
  Status header = Status::Ok();
  PictureSize size;
  std::vector<std::uint8_t> profile;
  Status decoded = Status::Ok();
  RgbPicture picture;
};

// Runs a decoder in the order its callers must keep: the header first, then the colour profile,
// then the pixels into an image of the size the header gave. It stops at the first stage that
// fails.
Outcome DecodeWith(CPictureDecoder& decoder) {
  Outcome outcome;
  const Result<PictureSize> size = decoder.ReadHeader();
  outcome.header = size.status();
  if (!size) return outcome;
  outcome.size = *size;
  outcome.profile = decoder.Color().iccProfile;
  CPixelImage image;
  if (!image.Create(outcome.size.width, outcome.size.height)) return outcome;
  outcome.decoded = decoder.Decode(image);
  // The picture is taken only from a decode that succeeded. After a failure it stays empty, so
  // rows drawn before the failing point are not compared, only the failure itself.
  if (outcome.decoded) outcome.picture = FromImage(image);
  return outcome;
}

// The kind alone would let two different messages pass as the same failure, so the wording is
// compared as well.
void ExpectSameStatus(const Status& fromFile, const Status& fromBytes) {
  EXPECT_EQ(fromFile.kind(), fromBytes.kind());
  EXPECT_EQ(fromFile.reason(), fromBytes.reason());
}

// Writes `bytes` to a file and decodes it through `makeFile`, and the bytes
// through `makeBytes`, expecting one outcome, which it gives.
Outcome ExpectFileDecodesAsBytes(const std::vector<std::uint8_t>& bytes, MakeDecoder make, const std::string& what) {
  SCOPED_TRACE(what);
  CTempFolder folder;
  const std::filesystem::path path = folder / "picture";
  WriteFileBytes(path, bytes);
  // The file is declared after the folder and so is destroyed before it. Each decoder below is a
  // temporary that dies at the end of its own statement, so the file outlives the decoder that
  // reads it.
  const CFileBytes file(open(path.c_str(), O_RDONLY | O_CLOEXEC), std::filesystem::file_size(path));
  const Outcome fromFile = DecodeWith(*make(CPictureBytes(file)));
  // The same maker serves both sides, so the source of the bytes is the only difference between
  // the two decodes.
  const Outcome fromBytes = DecodeWith(*make(CPictureBytes(bytes)));
  ExpectSameStatus(fromFile.header, fromBytes.header);
  EXPECT_EQ(fromFile.size.width, fromBytes.size.width);
  EXPECT_EQ(fromFile.size.height, fromBytes.size.height);
  EXPECT_TRUE(fromFile.profile == fromBytes.profile) << "the profiles differ";
  ExpectSameStatus(fromFile.decoded, fromBytes.decoded);
  EXPECT_TRUE(fromFile.picture.rgb == fromBytes.picture.rgb) << "the pixels differ";
  return fromFile;
}

// The same for a whole file, which must decode.
void ExpectWholeFileDecodesAsBytes(const std::vector<std::uint8_t>& bytes, MakeDecoder make, const std::string& what) {
  EXPECT_TRUE(ExpectFileDecodesAsBytes(bytes, make, what).decoded.ok()) << what;
}

// `whole` cut to lengths from a byte to all but its last.
std::vector<std::vector<std::uint8_t>> Cuts(const std::vector<std::uint8_t>& whole) {
  std::vector<std::vector<std::uint8_t>> cuts;
  // The subtractions are unsigned: for a file under 70000 bytes, size - 70000 wraps to a huge
  // number. The std::min below brings it back to the file's size, so that entry is the uncut file
  // and no iterator passes the end.
  for (std::size_t length : {std::size_t{1}, std::size_t{10}, std::size_t{40}, std::size_t{300}, whole.size() / 3,
                             whole.size() - 70000, whole.size() - 1})
    cuts.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(length, whole.size())));
  return cuts;
}

// Bytes that neither deflate nor LZW can shrink much.
std::uint8_t Noise(std::size_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

// Gives a zlib stream, the form in which an iCCP chunk holds its profile.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& bytes) {
  // compressBound gives the largest size the result can have, so the buffer is always big enough.
  // compress2 then overwrites size with the length it really wrote, and the resize below drops the
  // unused tail.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> NoisyPng(std::int32_t width, std::int32_t height, const PngOptions& options) {
  // One byte a sample, 4 samples with alpha and 3 without, so the options must name 8-bit RGB or
  // RGBA. Another type or depth would get rows of the wrong length.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (options.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3);
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(rowBytes));
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t i = 0; i < rowBytes; ++i) rows[y][i] = Noise(y * rowBytes + i);
  return EncodePng(width, height, options, rows);
}

TEST(PiecesRead, PngFilesGiveWhatTheirBytesGive) {
  // Noise hardly compresses, so the file stays near its 301 * 3 * 203 = 183309 bytes of samples
  // and takes several reads of the window.
  const std::vector<std::uint8_t> plain = NoisyPng(301, 203, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}});
  const std::vector<std::uint8_t> interlaced = NoisyPng(203, 301, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}});
  // A profile whose chunk runs over several of the window's reads, after a
  // private chunk that puts its start just before the first one's end.
  std::vector<std::uint8_t> profile(200000);
  // The profile is noise and no real ICC profile. It stays long when deflated, and a piece lost,
  // repeated or out of place shows when the bytes are compared.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = Noise(i);
  // An iCCP chunk starts with a profile name, a zero that ends it and a compression method, where
  // 0 means deflate. The deflated profile follows directly.
  std::vector<std::uint8_t> iccp = {'n', 'a', 'm', 'e', 0, 0};
  const std::vector<std::uint8_t> deflated = Deflated(profile);
  iccp.insert(iccp.end(), deflated.begin(), deflated.end());
  // The signature and IHDR take 33 bytes, and this chunk's length, type and CRC take 12. With
  // 65486 bytes of data it ends at 33 + 12 + 65486 = 65531, so the iCCP chunk has its 4 length
  // bytes and the first letter of its type before 65536 and the rest after. The lower-case first
  // letter of "prVt" marks a chunk that readers may skip.
  const std::vector<std::uint8_t> before = PngChunk("prVt", std::vector<std::uint8_t>(65536 - 33 - 12 - 5, 'x'));
  const std::vector<std::uint8_t> profileChunk = PngChunk("iCCP", iccp);
  std::vector<std::uint8_t> withProfile(plain.begin(), plain.begin() + 33);  // signature, IHDR
  withProfile.insert(withProfile.end(), before.begin(), before.end());
  withProfile.insert(withProfile.end(), profileChunk.begin(), profileChunk.end());
  // The rest of the plain file follows the profile, since iCCP has to come before the image data.
  withProfile.insert(withProfile.end(), plain.begin() + 33, plain.end());

  ExpectWholeFileDecodesAsBytes(plain, MakerOf("PNG"), "plain");
  ExpectWholeFileDecodesAsBytes(interlaced, MakerOf("PNG"), "Adam7 with alpha");
  const Outcome profiled = ExpectFileDecodesAsBytes(withProfile, MakerOf("PNG"), "a profile across the window");
  EXPECT_TRUE(profiled.decoded.ok());
  // The file and memory decodes would also agree if both lost or garbled the profile, so it is
  // compared with the source bytes too.
  EXPECT_TRUE(profiled.profile == profile);
  // A cut file may fail or not. What is required is that both sources end the same way.
  for (const auto& cut : Cuts(interlaced))
    ExpectFileDecodesAsBytes(cut, MakerOf("PNG"), "cut to " + std::to_string(cut.size()));
}

std::vector<std::uint8_t> NoisyGif(const std::vector<GifImage>& layout, int screenWidth, int screenHeight) {
  std::vector<GifImage> images = layout;
  std::size_t i = 0;
  // The counter runs on across rows and images, so the sequence does not start again with each
  // row. The mask keeps the indices within 0 to 15.
  for (GifImage& image : images)
    for (auto& row : image.rows)
      for (GifPixelType& index : row) index = static_cast<GifPixelType>(Noise(i++) & 15);
  return ImagesGif(screenWidth, screenHeight, images);
}

// An image of width x height at (left, top), its pixels to be filled.
GifImage Placed(int left, int top, int width, int height, bool interlaced) {
  GifImage image{left, top, {}, interlaced};
  image.rows.assign(static_cast<std::size_t>(height), std::vector<GifPixelType>(static_cast<std::size_t>(width)));
  return image;
}

TEST(PiecesRead, GifFilesGiveWhatTheirBytesGive) {
  const std::vector<std::uint8_t> interlaced = NoisyGif({Placed(3, 2, 400, 300, true)}, 410, 310);
  // The second image ends exactly at the screen's edges, 50 + 250 = 300 and 40 + 260 = 300, and
  // covers part of the first, so its pixels must land on top at the right offset.
  const std::vector<std::uint8_t> twoImages = NoisyGif({Placed(0, 0, 300, 300, false), Placed(50, 40, 250, 260, true)}, 300, 300);
  ExpectWholeFileDecodesAsBytes(interlaced, MakerOf("GIF"), "interlaced");
  ExpectWholeFileDecodesAsBytes(twoImages, MakerOf("GIF"), "a frame of two images");
  for (const auto& cut : Cuts(twoImages))
    ExpectFileDecodesAsBytes(cut, MakerOf("GIF"), "cut to " + std::to_string(cut.size()));
}

TEST(PiecesRead, BmpFilesGiveWhatTheirBytesGive) {
  // 301 pixels of 3 bytes make rows of 904 that straddle the window's ends.
  std::vector<std::uint8_t> rows(904 * 250);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = Noise(i);
  const std::vector<std::uint8_t> bottomUp = MakeBmp({40, 301, 250, 24, 0, {}, {}, rows});
  // The same bytes serve again as 32-bit pixels: 226 * 4 = 904 bytes a row, over 250 rows. The
  // negative height means the top row is stored first, and compression 3 means the channel masks
  // are given explicitly.
  const std::vector<std::uint8_t> topDown = MakeBmp({40, 226, -250, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, rows});
  // Run lengths over several windows: per row two literals of 200, a run,
  // and every tenth row a move up two rows.
  std::vector<std::uint8_t> stream;
  // The loop's y follows the decoder's row. After rows 0 to 9 the move leads to row 11 and the end
  // of line to row 12, where the loop goes on. The last row drawn is 399, and its move and end of
  // line leave the position at 402, inside the height of 420.
  for (int y = 0, i = 0; y < 400; ++y) {
    for (int literal = 0; literal < 2; ++literal) {
      // A zero and then a count of 3 or more starts a literal of that many indices. Literals are
      // padded to an even length, and 200 is even, so no padding byte follows.
      stream.insert(stream.end(), {0, 200});
      for (int k = 0; k < 200; ++k) stream.push_back(Noise(static_cast<std::size_t>(i++)));
    }
    // A non-zero first byte is a run: 40 pixels of one index. With the two literals a row covers
    // 440 of its 450 pixels, and the end of line leaves the last 10 unset.
    stream.insert(stream.end(), {40, Noise(static_cast<std::size_t>(i++))});
    if (y % 10 == 9) {
      // The escape 0, 2 moves the position by the next two bytes, here 0 columns and 2 rows. y has
      // to be advanced by the same amount to stay in step.
      stream.insert(stream.end(), {0, 2, 0, 2});
      y += 2;
    }
    stream.insert(stream.end(), {0, 0});
  }
  // The escape 0, 1 ends the bitmap, while the 0, 0 above ends only a row.
  stream.insert(stream.end(), {0, 1});
  std::vector<std::uint32_t> palette(256);
  // The lowest byte of an entry is 5 * i modulo 256. As 5 is odd, all 256 entries differ, and a
  // wrongly read index always changes the colour.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010305);
  const std::vector<std::uint8_t> rle8 = MakeBmp({40, 450, 420, 8, 1, {}, palette, stream});
  ExpectWholeFileDecodesAsBytes(bottomUp, MakerOf("BMP"), "24-bit bottom-up");
  ExpectWholeFileDecodesAsBytes(topDown, MakerOf("BMP"), "32-bit bit fields top-down");
  ExpectWholeFileDecodesAsBytes(rle8, MakerOf("BMP"), "RLE8");
  for (const auto& cut : Cuts(rle8))
    ExpectFileDecodesAsBytes(cut, MakerOf("BMP"), "RLE8 cut to " + std::to_string(cut.size()));
  for (const auto& cut : Cuts(bottomUp))
    ExpectFileDecodesAsBytes(cut, MakerOf("BMP"), "24-bit cut to " + std::to_string(cut.size()));
}

std::vector<std::uint8_t> NoisyRgba(std::int32_t width, std::int32_t height, bool alpha) {
  std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Every fourth byte is alpha, forced to 255 when the picture is to be opaque. i / 7 steps once
  // in seven bytes, so neighbours share arguments: i = 0 to 6 give Noise of 0, 1, 2, 3, 0, 1, 2.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 && !alpha ? 255 : Noise(i / 7 + i % 4);
  return rgba;
}

TEST(PiecesRead, WebpFilesGiveWhatTheirBytesGive) {
  const std::vector<std::uint8_t> lossy = EncodeLossy(640, 480, NoisyRgba(640, 480, false));
  const std::vector<std::uint8_t> lossless = EncodeLossless(300, 200, NoisyRgba(300, 200, true));
  std::vector<std::uint8_t> profile(200000);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = Noise(i);
  const std::vector<std::uint8_t> withProfile = WebpWithProfile(lossy, 640, 480, profile);
  // The first frame lossy with alpha at an offset, a second one after it.
  const std::vector<std::uint8_t> animation = Animation(
      400, 300, {{40, 20, 320, 240, NoisyRgba(320, 240, true), true}, {0, 0, 400, 300, NoisyRgba(400, 300, false)}});
  // A lossy bitstream damaged half-way, which libwebp finds only when it gets there.
  std::vector<std::uint8_t> damaged = lossy;
  // Only the middle is overwritten, so the headers at the front stay as they were. The file must
  // be at least about 4000 bytes long, or the loop would run past its end.
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 2000; ++i) damaged[i] = 0xFF;

  ExpectWholeFileDecodesAsBytes(lossy, MakerOf("WebP"), "lossy");
  ExpectWholeFileDecodesAsBytes(lossless, MakerOf("WebP"), "lossless with alpha");
  const Outcome profiled = ExpectFileDecodesAsBytes(withProfile, MakerOf("WebP"), "a profile");
  EXPECT_TRUE(profiled.decoded.ok());
  EXPECT_TRUE(profiled.profile == profile);
  ExpectWholeFileDecodesAsBytes(animation, MakerOf("WebP"), "an animation");
  ExpectFileDecodesAsBytes(damaged, MakerOf("WebP"), "damaged half-way");
  for (const auto* whole : {&withProfile, &animation, &lossless})
    for (const auto& cut : Cuts(*whole))
      ExpectFileDecodesAsBytes(cut, MakerOf("WebP"), "cut to " + std::to_string(cut.size()));
}

RgbPicture NoisyRgb(std::int32_t width, std::int32_t height) {
  // The products wrap modulo 2^32, as unsigned arithmetic does, and the shifts bind tighter than
  // the xors. The shifts bring high bits down to the low ones, and the mask keeps the 24 bits of a
  // colour.
  return MakeRgb(width, height, [width](int x, int y) {
    std::uint32_t mixed = static_cast<std::uint32_t>(y * width + x) * 2654435761u;
    mixed = (mixed ^ mixed >> 15) * 2246822519u;
    return (mixed ^ mixed >> 13) & 0xFFFFFF;
  });
}

// An animation whose second frame is a chunk of nearly 4 GB, a hole in a
// sparse file: reading it would take that much memory, or fail.
TEST(PiecesRead, AWebpFileIsReadNoFurtherThanItsFirstFrame) {
  const std::vector<std::uint8_t> oneFrame = Animation(400, 300, {{40, 20, 320, 240, NoisyRgba(320, 240, true), true}});
  constexpr std::uint32_t kHole = 0xF0000000;
  std::vector<std::uint8_t> start = oneFrame;
  start.insert(start.end(), {'A', 'N', 'M', 'F'});
  // RIFF sizes are little-endian, so the hole's size is stored as 00 00 00 F0. It is even, so the
  // chunk needs no padding byte.
  for (int shift = 0; shift < 32; shift += 8) start.push_back(static_cast<std::uint8_t>(kHole >> shift));
  // The RIFF size counts what follows its own field, hence the 8 taken off. The sum must fit 32
  // bits, which leaves about 268 MB for the real bytes in front of the hole.
  const std::uint32_t riffSize = static_cast<std::uint32_t>(start.size() - 8 + kHole);
  // Overwrites the size at offset 4 that the one-frame file came with. Left as it was, it would
  // end the container before the second frame.
  for (int i = 0; i < 4; ++i) start[4 + i] = static_cast<std::uint8_t>(riffSize >> 8 * i);
  CTempFolder folder;
  const std::filesystem::path path = folder / "frames.webp";
  WriteFileBytes(path, start);
  // Lengthens the file without writing the new bytes, which read as zeros. A file system with
  // sparse files gives them no blocks.
  std::filesystem::resize_file(path, start.size() + kHole);

  const bool measured = ResetPeakMemory();
  const long before = StatusKb("VmRSS:");
  const CFileBytes file(open(path.c_str(), O_RDONLY | O_CLOEXEC), std::filesystem::file_size(path));
  const Outcome fromFile = DecodeWith(*MakerOf("WebP")(CPictureBytes(file)));
  // Taken before the in-memory decode below, so that decode's memory does not count towards the
  // peak.
  const long rise = StatusKb("VmHWM:") - before;
  const Outcome fromBytes = DecodeWith(*MakerOf("WebP")(CPictureBytes(oneFrame)));
  ASSERT_TRUE(fromFile.decoded.ok()) << fromFile.header.reason() << fromFile.decoded.reason();
  EXPECT_TRUE(fromFile.picture.rgb == fromBytes.picture.rgb) << "the pixels differ";
  // The peak is judged only if it could be reset. Otherwise it might stem from an earlier test in
  // the same process.
  if (measured) {
    // The figures are in kB, so the limit is 65536 kB or 64 MB, far below the hole's nearly 4 GB.
    EXPECT_LT(rise, 64 << 10) << "kB more at the peak";
  }
}

TEST(PiecesRead, TiffFilesGiveWhatTheirBytesGive) {
  std::vector<std::uint8_t> profile(150000);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = Noise(i);
  const RgbPicture picture = NoisyRgb(301, 203);
  const std::vector<std::uint8_t> strips = EncodeTiff(picture, 6, 16, profile);
  const std::vector<std::uint8_t> tiles = EncodeLzwTiff(picture, 1, 64);
  const std::vector<std::uint8_t> oneStrip = EncodeLzwTiff(picture, 8, 0, true);
  // Cutting this one cuts its strip and leaves its directory whole.
  const std::vector<std::uint8_t> directoryFirst = LzwStripAfterItsDirectory(picture);

  const Outcome profiled = ExpectFileDecodesAsBytes(strips, MakerOf("TIFF"), "strips, a profile");
  EXPECT_TRUE(profiled.decoded.ok());
  EXPECT_TRUE(profiled.profile == profile);
  ExpectWholeFileDecodesAsBytes(tiles, MakerOf("TIFF"), "LZW tiles");
  ExpectWholeFileDecodesAsBytes(oneStrip, MakerOf("TIFF"), "alpha in one LZW strip");
  ExpectWholeFileDecodesAsBytes(directoryFirst, MakerOf("TIFF"), "one strip after its directory");
  for (const auto* whole : {&strips, &tiles, &oneStrip, &directoryFirst})
    for (const auto& cut : Cuts(*whole))
      ExpectFileDecodesAsBytes(cut, MakerOf("TIFF"), "cut to " + std::to_string(cut.size()));
}

// `codestream` in the container, in two "jxlp" boxes split at `split`,
// each after an "xml " box that puts the "jxlp" box at `starts`.
std::vector<std::uint8_t> JxlInParts(const std::vector<std::uint8_t>& codestream, std::size_t split,
                                     const std::size_t (&starts)[2]) {
  // The container's signature box of 12 bytes and its "ftyp" box of 20, so the first "xml " box
  // starts at offset 32.
  std::vector<std::uint8_t> file = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                                    0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' '};
  const auto putBigEndian = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  for (std::uint32_t index = 0; index < 2; ++index) {
    const auto from = codestream.begin() + static_cast<std::ptrdiff_t>(index == 0 ? 0 : split);
    const auto to = index == 0 ? codestream.begin() + static_cast<std::ptrdiff_t>(split) : codestream.end();
    // The spaces that fill the "xml " box up to the wanted start, less its 8-byte header. For a
    // start of 4194298 that is 4194298 - 32 - 8 = 4194258. Each start must lie at least 8 bytes
    // past what is already written, or the unsigned subtraction wraps.
    const std::size_t padding = starts[index] - file.size() - 8;
    putBigEndian(static_cast<std::uint32_t>(8 + padding));
    file.insert(file.end(), {'x', 'm', 'l', ' '});
    file.insert(file.end(), padding, ' ');
    // The box size covers its 8-byte header, the 4-byte part number and the part's share of the
    // codestream.
    putBigEndian(static_cast<std::uint32_t>(12 + (to - from)));
    file.insert(file.end(), {'j', 'x', 'l', 'p'});
    // The top bit of the part number marks the last part, so the two parts carry 0 and 0x80000001.
    putBigEndian(index | (index == 1 ? 0x80000000u : 0));
    file.insert(file.end(), from, to);
  }
  return file;
}

TEST(PiecesRead, JxlFilesGiveWhatTheirBytesGive) {
  const std::vector<std::uint8_t> plain = EncodeJxl(NoisyRgb(300, 200), 1);
  std::vector<std::uint8_t> alpha(300 * 200);
  // The product wraps at 256, and as 7 is odd, every 256 pixels in a row take each alpha value
  // once.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> withAlpha = EncodeJxl(NoisyRgb(300, 200), 6, alpha);
  // A file is read in pieces of 4 MB: the end of the first falls in the
  // header of the first part, which the library then leaves unconsumed,
  // the end of the second in the data of the second part.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  // The first "jxlp" box starts 6 bytes before the end of a piece, so its 4 size bytes and the
  // letters "jx" are in one piece and the rest in the next. The second starts 1000 bytes before
  // the next end, which falls 988 bytes into its data.
  const std::vector<std::uint8_t> parts = JxlInParts(plain, plain.size() / 2 + 3, {kPiece - 6, 2 * kPiece - 1000});

  // libjxl makes a profile for the colour space the codestream encodes.
  const Outcome codestream = ExpectFileDecodesAsBytes(plain, MakerOf("JPEG XL"), "codestream");
  EXPECT_TRUE(codestream.decoded.ok());
  EXPECT_FALSE(codestream.profile.empty());
  ExpectWholeFileDecodesAsBytes(withAlpha, MakerOf("JPEG XL"), "alpha, orientation 6");
  ExpectWholeFileDecodesAsBytes(parts, MakerOf("JPEG XL"), "container in parts across pieces");
  for (const auto* whole : {&plain, &parts})
    for (const auto& cut : Cuts(*whole))
      ExpectFileDecodesAsBytes(cut, MakerOf("JPEG XL"), "cut to " + std::to_string(cut.size()));
  // The first length stops 100 bytes into the second piece, 94 bytes into the first part's data.
  // The other stops 100 bytes short of the second piece's end, 888 bytes into the second part's
  // data.
  for (std::size_t length : {kPiece + 100, 2 * kPiece - 100})
    ExpectFileDecodesAsBytes({parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(length)}, MakerOf("JPEG XL"), "cut near a piece's end at " + std::to_string(length));
}

TEST(PiecesRead, HeifFilesGiveWhatTheirBytesGive) {
  const RgbPicture picture = NoisyRgb(300, 200);
  const std::vector<std::uint8_t> heic = EncodeHeif(picture, 6);
  const std::vector<std::uint8_t> deep = EncodeHeif(picture, 1, 10);
  const std::vector<std::uint8_t> avif = EncodeHeif(picture, 3, 8, heif_compression_AV1);
  std::vector<std::uint8_t> profile(3144);  // kept as the file holds it
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = Noise(i);
  const std::vector<std::uint8_t> profiled = EncodeHeif(picture, 1, 8, heif_compression_HEVC, {profile});

  ExpectWholeFileDecodesAsBytes(heic, MakerOf("HEIC"), "HEIC turned");
  ExpectWholeFileDecodesAsBytes(deep, MakerOf("HEIC"), "10-bit HEIC");
  ExpectWholeFileDecodesAsBytes(avif, MakerOf("HEIC"), "AVIF");
  const Outcome withProfile = ExpectFileDecodesAsBytes(profiled, MakerOf("HEIC"), "a profile");
  EXPECT_TRUE(withProfile.decoded.ok());
  EXPECT_TRUE(withProfile.profile == profile);
  for (const auto* whole : {&heic, &avif})
    for (const auto& cut : Cuts(*whole))
      ExpectFileDecodesAsBytes(cut, MakerOf("HEIC"), "cut to " + std::to_string(cut.size()));
}

// The inputs that once made a decoder fail badly, HEIF files among them
// whose canvases are read where "iloc" places them (past "idat", in an
// overlay's longer descriptor).
TEST(PiecesRead, RegressionInputsGiveWhatTheirBytesGive) {
  struct Format {
    const char* folder;
    MakeDecoder make;
  };
  // The folder alone decides which decoder gets a file, whatever the file's name or content.
  const Format formats[] = {{"jpeg", MakerOf("JPEG")}, {"png", MakerOf("PNG")},
                            {"webp", MakerOf("WebP")}, {"heic", MakerOf("HEIC")},
                            {"jxl", MakerOf("JPEG XL")}};
  const std::filesystem::path regress = std::filesystem::path(TAVREL_SOURCE_DIR) / "tests/data/regress";
  for (const Format& format : formats)
    for (const auto& entry : std::filesystem::directory_iterator(regress / format.folder))
      ExpectFileDecodesAsBytes(ReadFileBytes(entry.path()), format.make, entry.path().string());
}

TEST(PiecesRead, SuiteFilesGiveWhatTheirBytesGive) {
  // The checks come before the loops because a directory iterator throws when its folder does not
  // exist.
  TAVREL_REQUIRE_CORPUS("bmpsuite/MANIFEST.tsv");
  TAVREL_REQUIRE_CORPUS("gifsuite/TESTS");
  struct Format {
    const char* folder;
    const char* extension;
    MakeDecoder make;
  };
  // The suites' references are PNG files of every kind.
  const Format formats[] = {{"bmpsuite", ".bmp", MakerOf("BMP")},
                            {"bmpsuite", ".png", MakerOf("PNG")},
                            {"gifsuite", ".gif", MakerOf("GIF")},
                            {"gifsuite", ".png", MakerOf("PNG")}};
  // Folders are searched to their full depth. The extension is compared with its dot and by exact
  // case, so a file ending in ".BMP" would not be picked up.
  for (const Format& format : formats)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath(format.folder)))
      if (entry.path().extension() == format.extension)
        ExpectFileDecodesAsBytes(ReadFileBytes(entry.path()), format.make, entry.path().string());
}

}  // namespace
}  // namespace tavrel::test
