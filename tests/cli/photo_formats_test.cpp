// HEIC, AVIF, TIFF and JPEG XL against each library's own tool: a picture
// made by the format's tools converts to the very bytes that the same
// picture gives once the library's own decoder has turned it into PNG. The
// same files cut short or damaged fail with one line on stderr and nothing
// from the libraries.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"
#include "tests/support/color_profiles.h"

namespace tavrel::test {
namespace {

// Pillow, which these cases use to write TIFF variants, is Debian's, not
// that of whatever Python comes first on PATH.
const std::string kPython = "/usr/bin/python3 -c ";

std::string Pillow(const std::string& statements) {
  return kPython + ShellQuoted("from PIL import Image\n" + statements);
}

// A photo-like picture of odd sides (smooth ramps, hard edges, a dark and a
// light corner), as rgb.png, and the same with alpha from opaque to clear
// as rgba.png.
void WritePictures(const std::filesystem::path& folder) {
  constexpr int kWidth = 97, kHeight = 71;
  const auto color = [](int x, int y) -> std::array<std::uint8_t, 3> {
    const bool edge = (x / 16 + y / 12) % 2 == 0;
    return {std::uint8_t(x * 255 / kWidth), std::uint8_t(edge ? 40 + y * 2 : 220 - y), std::uint8_t((x * y) % 251)};
  };
  std::vector<std::vector<std::uint8_t>> rgb, rgba;
  for (int y = 0; y < kHeight; ++y) {
    rgb.emplace_back();
    rgba.emplace_back();
    for (int x = 0; x < kWidth; ++x) {
      const auto c = color(x, y);
      rgb.back().insert(rgb.back().end(), c.begin(), c.end());
      rgba.back().insert(rgba.back().end(), c.begin(), c.end());
      rgba.back().push_back(std::uint8_t(x < 10 ? 255 : (x + 3 * y) % 256));
    }
  }
  WriteFileBytes(folder / "rgb.png", EncodePng(kWidth, kHeight, {PNG_COLOR_TYPE_RGB, 8, false, {}, {}}, rgb));
  WriteFileBytes(folder / "rgba.png", EncodePng(kWidth, kHeight, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}}, rgba));
}

struct PeerCase {
  const char* what;
  const char* tool;       // the program the case needs
  const char* source;     // the file made, in the case's folder
  std::string make;       // writes `source` from rgb.png or rgba.png
  std::string reference;  // writes ref.png from `source` with the library's own decoder
};

// libtiff's own RGBA reader (tiff2rgba), its result saved as PNG by Pillow.
const std::string kTiffReference =
    "tiff2rgba -n src.tif rgba.tif && " + Pillow("Image.open('rgba.tif').convert('RGB').save('ref.png')");
std::string PillowTiff(const char* mode, const char* compression) {
  return Pillow(std::string("Image.open('rgb.png').convert('") + mode + "').save('src.tif', compression=" +
                compression + ")");
}

std::vector<PeerCase> PeerCases() {
  return {
      {"HEIC", "heif-enc", "src.heic", "heif-enc -q 80 rgb.png -o src.heic", "heif-convert src.heic ref.png"},
      {"HEIC with alpha", "heif-enc", "src.heic", "heif-enc -q 80 rgba.png -o src.heic", "heif-convert src.heic ref.png"},
      {"AVIF", "heif-enc", "src.avif", "heif-enc -A -q 80 rgb.png -o src.avif", "heif-convert src.avif ref.png"},
      {"AVIF with alpha", "heif-enc", "src.avif", "heif-enc -A -q 80 rgba.png -o src.avif",
       "heif-convert src.avif ref.png"},
      {"JPEG XL lossy", "cjxl", "src.jxl", "cjxl -d 1.5 rgb.png src.jxl", "djxl src.jxl ref.png"},
      {"JPEG XL lossy with alpha", "cjxl", "src.jxl", "cjxl -d 1.5 rgba.png src.jxl", "djxl src.jxl ref.png"},
      {"JPEG XL lossless with alpha", "cjxl", "src.jxl", "cjxl -d 0 rgba.png src.jxl", "djxl src.jxl ref.png"},
      {"TIFF RGB uncompressed", "tiff2rgba", "src.tif", PillowTiff("RGB", "None"), kTiffReference},
      {"TIFF RGB LZW", "tiff2rgba", "src.tif", PillowTiff("RGB", "'tiff_lzw'"), kTiffReference},
      {"TIFF RGB Deflate", "tiff2rgba", "src.tif", PillowTiff("RGB", "'tiff_adobe_deflate'"), kTiffReference},
      {"TIFF RGB PackBits", "tiff2rgba", "src.tif", PillowTiff("RGB", "'packbits'"), kTiffReference},
      {"TIFF RGB JPEG", "tiff2rgba", "src.tif", PillowTiff("RGB", "'jpeg'"), kTiffReference},
      {"TIFF RGB Deflate in tiles", "tiff2rgba", "src.tif",
       PillowTiff("RGB", "None") + " && mv src.tif strips.tif && tiffcp -c zip -t -w 32 -l 16 strips.tif src.tif",
       kTiffReference},
      {"TIFF 16-bit RGB", "convert", "src.tif", "convert rgb.png -depth 16 -compress Zip src.tif", kTiffReference},
      {"TIFF 1-bit", "tiff2rgba", "src.tif", PillowTiff("1", "None"), kTiffReference},
      {"TIFF 2-bit grey", "convert", "src.tif", "convert rgb.png -colorspace Gray -depth 2 src.tif", kTiffReference},
      {"TIFF 4-bit grey", "convert", "src.tif", "convert rgb.png -colorspace Gray -depth 4 src.tif", kTiffReference},
      {"TIFF 8-bit grey", "tiff2rgba", "src.tif", PillowTiff("L", "'tiff_lzw'"), kTiffReference},
      // Pillow's samples rounded to 8 bits as every deep format is (libtiff's
      // reader keeps their high byte).
      {"TIFF 16-bit grey", "convert", "src.tif", "convert rgb.png -colorspace Gray -depth 16 src.tif",
       Pillow("im = Image.open('src.tif')\n"
              "out = Image.new('L', im.size)\n"
              "out.putdata([(v * 255 + 32767) // 65535 for v in im.getdata()])\n"
              "out.convert('RGB').save('ref.png')")},
      {"TIFF palette", "tiff2rgba", "src.tif", PillowTiff("P", "'packbits'"), kTiffReference},
      {"TIFF CMYK", "tiff2rgba", "src.tif", PillowTiff("CMYK", "'tiff_lzw'"), kTiffReference},
      // Unassociated alpha, as Pillow writes and reads it.
      {"TIFF RGBA", "tiff2rgba", "src.tif", Pillow("Image.open('rgba.png').save('src.tif', compression='tiff_lzw')"),
       Pillow("Image.open('src.tif').save('ref.png')")},
  };
}

bool HavePillow() { return RunCommand(Pillow("pass")).exitCode == 0; }

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(PhotoFormats, DecodeToTheBytesOfTheLibrarysOwnDecoding) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) not installed";
  for (const PeerCase& peer : PeerCases()) {
    SCOPED_TRACE(peer.what);
    if (!HaveProgram(peer.tool)) {
      ADD_FAILURE() << peer.tool << " not installed (scripts/install-deps.sh installs it)";
      continue;
    }
    CTempFolder folder;
    WritePictures(folder.path());
    const std::string in = "cd " + ShellQuoted(folder.path()) + " && ";
    ASSERT_EQ(RunCommand(in + peer.make).exitCode, 0) << peer.make;
    ASSERT_EQ(RunCommand(in + peer.reference).exitCode, 0) << peer.reference;
    SaveFuzzSeed(ReadFileBytes(folder / peer.source));

    const TavrelRun own = Tavrel(folder.path(), std::string("convert -n photo -o own.pdb ") + peer.source, kEpoch);
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(own.err, "");
    const TavrelRun viaPng = Tavrel(folder.path(), "convert -n photo -o peer.pdb ref.png", kEpoch);
    ASSERT_EQ(viaPng.exitCode, 0) << viaPng.err;
    EXPECT_TRUE(ReadFileBytes(folder / "own.pdb") == ReadFileBytes(folder / "peer.pdb"));

    // Cut short, or with bytes of the coded picture damaged: converted,
    // or refused in one line of our own.
    const Bytes whole = ReadFileBytes(folder / peer.source);
    Bytes damaged = whole;
    for (std::size_t i = whole.size() / 2; i < whole.size(); i += 23) damaged[i] ^= 0xA5;
    WriteFileBytes(folder / "cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3)));
    WriteFileBytes(folder / "damaged", damaged);
    for (const char* name : {"cut", "damaged"}) {
      const TavrelRun run = Tavrel(folder.path(), std::string("convert -o out.pdb ") + name);
      if (run.exitCode == 0) {
        EXPECT_EQ(run.err, "") << name;
        continue;
      }
      EXPECT_EQ(run.exitCode, 1) << name;
      EXPECT_EQ(LineCount(run.err), 1) << name << ": " << run.err;
      EXPECT_TRUE(std::regex_search(run.err, std::regex("^tavrel: (cut|damaged): (truncated|corrupt: .+)\n$")))
          << run.err;
    }
  }
}

// A JPEG of one grey carrying an Adobe RGB profile, which is not sRGB in
// effect: its conversion needs lcms2.
Bytes TaggedJpeg() {
  const RgbPicture picture{16, 16, std::vector<std::uint8_t>(16 * 16 * 3, 0x80)};
  JpegOptions options;
  options.iccProfile = AdobeRgbProfile();
  return EncodeJpeg(picture, options);
}

// A file of each kind the libraries but libjpeg (libheif, libjxl, libtiff,
// libwebp, libpng, zlib, giflib, lcms2) are opened for, and what opens.
// A library that one opened brings in may be another's (libtiff's libwebp
// and zlib, libjxl's lcms2): a case names only those its own don't bring.
// Libraries go by the names of their files without "lib" and ".so".
struct LibraryCase {
  const char* what;
  const char* tool;
  std::string make;  // writes `source` from rgb.png
  const char* source;
  std::string opened, closed;
  std::string missing;  // what stderr starts with when its library cannot be loaded; empty: nothing
};

const char kAllLibraries[] = "heif jxl jxl_threads tiff webp webpdemux png16 z gif lcms2";

std::vector<LibraryCase> LibraryCases() {
  return {
      {"JPEG", "convert", "convert rgb.png src.jpg", "src.jpg", "", kAllLibraries, ""},
      {"JPEG with a profile", "echo", "true", "tagged.jpg", "lcms2", "heif jxl jxl_threads tiff webp webpdemux png16 z gif",
       "tavrel: tagged.jpg: warning: colour profile ignored (colour profiles need " TAVREL_LCMS2_SONAME
       ", which cannot be loaded ("},
      {"PNG", "echo", "true", "rgb.png", "png16 z", "heif jxl jxl_threads tiff webp webpdemux gif lcms2",
       "tavrel: rgb.png: unsupported: PNG files need " TAVREL_PNG_SONAME ", which cannot be loaded ("},
      {"GIF", "convert", "convert rgb.png src.gif", "src.gif", "gif",
       "heif jxl jxl_threads tiff webp webpdemux png16 z lcms2",
       "tavrel: src.gif: unsupported: GIF files need " TAVREL_GIF_SONAME ", which cannot be loaded ("},
      {"WebP", "cwebp", "cwebp -quiet rgb.png -o src.webp", "src.webp", "webp webpdemux",
       "heif jxl jxl_threads tiff png16 z gif lcms2",
       "tavrel: src.webp: unsupported: WebP files need " TAVREL_WEBP_SONAME ", which cannot be loaded ("},
      {"TIFF", "convert", "convert rgb.png src.tif", "src.tif", "tiff", "heif jxl jxl_threads webpdemux png16 gif lcms2",
       "tavrel: src.tif: unsupported: TIFF files need " TAVREL_TIFF_SONAME ", which cannot be loaded ("},
      {"HEIC", "heif-enc", "heif-enc -q 80 rgb.png -o src.heic", "src.heic", "heif",
       "jxl jxl_threads tiff webp webpdemux png16 gif",
       "tavrel: src.heic: unsupported: HEIF files need " TAVREL_HEIF_SONAME ", which cannot be loaded ("},
      {"JPEG XL", "cjxl", "cjxl -d 1.5 rgb.png src.jxl", "src.jxl", "jxl jxl_threads", "heif tiff webp webpdemux png16 gif",
       "tavrel: src.jxl: unsupported: JPEG XL files need " TAVREL_JXL_SONAME ", which cannot be loaded ("},
  };
}

// The pictures the cases are made from, in `folder`.
void WriteLibraryPictures(const std::filesystem::path& folder) {
  WritePictures(folder);
  WriteFileBytes(folder / "tagged.jpg", TaggedJpeg());
}

// Makes the case's file in `folder`; false, failing the test, without its tool.
bool MakeSource(const std::filesystem::path& folder, const LibraryCase& c) {
  if (!HaveProgram(c.tool)) {
    ADD_FAILURE() << c.tool << " not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  const bool made = RunCommand("cd " + ShellQuoted(folder) + " && " + c.make).exitCode == 0;
  EXPECT_TRUE(made) << c.make;
  return made;
}

// Whether the dynamic loader's trace shows each of `libraries` opened
// (`opened`) or none of them.
void ExpectOpened(const std::string& trace, const std::string& libraries, bool opened) {
  std::istringstream names(libraries);
  for (std::string library; names >> library;)
    EXPECT_EQ(std::regex_search(trace, std::regex("file=lib" + library + "\\.so")), opened)
        << library << (opened ? " not opened" : " opened");
}

// Each library is opened for the files that need it only, and for
// --version, which asks their versions: mapped at start, they cost every
// run more than converting a small JPEG does.
TEST(PhotoFormats, EachLibraryIsOpenedForItsOwnFilesOnly) {
  CTempFolder folder;
  WriteLibraryPictures(folder.path());
  for (const LibraryCase& c : LibraryCases()) {
    SCOPED_TRACE(c.what);
    if (!MakeSource(folder.path(), c)) continue;
    const TavrelRun run = Tavrel(folder.path(), std::string("convert -o out.pdb ") + c.source, "LD_DEBUG=files");
    EXPECT_EQ(run.exitCode, 0);
    ExpectOpened(run.err, c.opened, true);
    ExpectOpened(run.err, c.closed, false);
  }
  WriteFileBytes(folder / "src.txt", Bytes{'t', 'e', 'x', 't', '\n'});
  ExpectOpened(Tavrel(folder.path(), "convert -o out.pdb src.txt", "LD_DEBUG=files").err, kAllLibraries, false);
  ExpectOpened(Tavrel(folder.path(), "--version", "LD_DEBUG=files").err, kAllLibraries, true);
}

// Pictures of every kind converted at once on several workers, each library
// opened by whichever worker needs it first, give the documents they give
// one at a time.
TEST(PhotoFormats, LibrariesOpenedByWorkersAtOnceConvertAsOneAtATime) {
  CTempFolder folder;
  WriteLibraryPictures(folder.path());
  std::string sources;
  std::vector<std::string> stems;
  for (const LibraryCase& c : LibraryCases()) {
    SCOPED_TRACE(c.what);
    if (!MakeSource(folder.path(), c)) continue;
    // Named apart, as the documents are named by the files' stems.
    const std::string name = std::to_string(stems.size()) + "-" + c.source;
    std::filesystem::copy_file(folder / c.source, folder / name);
    stems.push_back(std::filesystem::path(name).stem().string());
    sources += " " + name;
    const TavrelRun one = Tavrel(folder.path(), "convert -q -o " + stems.back() + ".pdb " + name, kEpoch);
    ASSERT_EQ(one.exitCode, 0) << one.err;
  }
  const TavrelRun all = Tavrel(folder.path(), "convert -q -j 8 -o all/" + sources, kEpoch);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  for (const std::string& stem : stems)
    EXPECT_EQ(ReadFileBytes(folder / "all" / (stem + ".pdb")), ReadFileBytes(folder / (stem + ".pdb"))) << stem;
}

// With a library that cannot be loaded (here a file of its name that is no
// library, found first) the files that need it fail in one line naming
// it, every other file converts, and a colour profile is ignored with a
// warning naming lcms2.
TEST(PhotoFormats, AMissingLibraryFailsOnlyTheFilesThatNeedIt) {
  CTempFolder folder;
  WriteLibraryPictures(folder.path());
  std::filesystem::create_directory(folder / "missing");
  for (const char* soname : {TAVREL_HEIF_SONAME, TAVREL_JXL_SONAME, TAVREL_TIFF_SONAME, TAVREL_WEBP_SONAME,
                             TAVREL_PNG_SONAME, TAVREL_GIF_SONAME, TAVREL_LCMS2_SONAME})
    WriteFileBytes(folder / "missing" / soname, Bytes{'n', 'o', 'n', 'e'});
  const std::string environment = "LD_LIBRARY_PATH=" + ShellQuoted((folder / "missing").string());
  for (const LibraryCase& c : LibraryCases()) {
    SCOPED_TRACE(c.what);
    if (!MakeSource(folder.path(), c)) continue;
    const TavrelRun run = Tavrel(folder.path(), std::string("convert -o out.pdb ") + c.source, environment);
    const bool converts = c.missing.empty() || c.missing.find("warning: ") != std::string::npos;
    EXPECT_EQ(run.exitCode, converts ? 0 : 1) << run.err;
    EXPECT_EQ(LineCount(run.err), c.missing.empty() ? 0 : 1) << run.err;
    EXPECT_EQ(run.err.rfind(c.missing, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace tavrel::test
