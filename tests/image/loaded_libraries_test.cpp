// The libraries opened when a file first needs them: what a missing library
// or function makes of a load, and that what the program opens is the very
// library the tests link.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/color_profile.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/color_library.h"
#include "image/decoders/private/gif_library.h"
#include "image/decoders/private/heif_library.h"
#include "image/decoders/private/jxl_library.h"
#include "image/decoders/private/png_library.h"
#include "image/decoders/private/tiff_library.h"
#include "image/decoders/private/webp_library.h"

namespace tavrel {
namespace {

// Checks run-time library loading from three sides. The first test hands the loaders wrong library
// names and compares the status each one returns with an expected kind and message. The second
// loads the real libraries through the program's own entry points, then calls functions both
// through the loaded tables and through the test binary's direct link, and expects equal answers;
// each Load call comes before the use of its table. The third runs the program's JPEG XL
// recogniser and libjxl's signature check over the same short byte strings and expects the same
// verdict.
TEST(LoadedLibraries, AMissingLibraryOrFunctionIsUnsupportedAndNamed) {
  // The tables are locals that the loaders take as arguments, and some serve several cases in
  // turn. Only the returned status is checked, not what a failed load leaves in a table.
  HeifFunctions heif;
  JxlFunctions jxl;
  TiffFunctions tiff;
  WebpFunctions webp;
  PngFunctions png;
  GifFunctions gif;
  Lcms2Functions lcms2;
  // The loads run while this array is being initialised, in the order written, so the loop below
  // only compares results. Where a loader takes two library names, a case spoils one and keeps the
  // other real, so the message has to name the right one.
  const struct {
    const char* what;
    Status status;
    // Holds only the start of the message. Entries ending in "(" stop where the detail of the
    // failed load begins, so that wording is not pinned down.
    const char* reason;
  } cases[] = {
      {"no libheif", LoadHeifFunctions("libheif.so.0.missing", heif),
       "unsupported: HEIF files need libheif.so.0.missing, which cannot be loaded ("},
      // A library that is there but not libheif lacks the first function asked for.
      {"not libheif", LoadHeifFunctions("libz.so.1", heif),
       "unsupported: HEIF files need heif_get_version of libz.so.1, which it lacks"},
      {"no libjxl", LoadJxlFunctions("libjxl.so.0.missing", TAVREL_JXL_THREADS_SONAME, jxl),
       "unsupported: JPEG XL files need libjxl.so.0.missing, which cannot be loaded ("},
      {"no libjxl_threads", LoadJxlFunctions(TAVREL_JXL_SONAME, "libjxl_threads.so.0.missing", jxl),
       "unsupported: JPEG XL files need libjxl_threads.so.0.missing, which cannot be loaded ("},
      {"no libtiff", LoadTiffFunctions("libtiff.so.6.missing", tiff),
       "unsupported: TIFF files need libtiff.so.6.missing, which cannot be loaded ("},
      {"not libtiff", LoadTiffFunctions(TAVREL_ZLIB_SONAME, tiff),
       "unsupported: TIFF files need TIFFGetVersion of " TAVREL_ZLIB_SONAME ", which it lacks"},
      {"no libwebp", LoadWebpFunctions("libwebp.so.7.missing", TAVREL_WEBPDEMUX_SONAME, webp),
       "unsupported: WebP files need libwebp.so.7.missing, which cannot be loaded ("},
      {"no libwebpdemux", LoadWebpFunctions(TAVREL_WEBP_SONAME, "libwebpdemux.so.2.missing", webp),
       "unsupported: WebP files need libwebpdemux.so.2.missing, which cannot be loaded ("},
      {"no libpng", LoadPngFunctions("libpng16.so.16.missing", TAVREL_ZLIB_SONAME, png),
       "unsupported: PNG files need libpng16.so.16.missing, which cannot be loaded ("},
      {"no zlib", LoadPngFunctions(TAVREL_PNG_SONAME, "libz.so.1.missing", png),
       "unsupported: PNG files need libz.so.1.missing, which cannot be loaded ("},
      {"no giflib", LoadGifFunctions("libgif.so.7.missing", gif),
       "unsupported: GIF files need libgif.so.7.missing, which cannot be loaded ("},
      {"no lcms2", LoadLcms2Functions("liblcms2.so.2.missing", lcms2),
       "unsupported: colour profiles need liblcms2.so.2.missing, which cannot be loaded ("},
      {"not lcms2", LoadLcms2Functions(TAVREL_ZLIB_SONAME, lcms2),
       "unsupported: colour profiles need cmsGetEncodedCMMversion of " TAVREL_ZLIB_SONAME ", which it lacks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status.kind(), StatusKind::kUnsupported);
    // With a start position of 0, rfind can match only at index 0, so this is a "starts with"
    // check: 0 on a match, npos otherwise, even if the text occurs further on.
    EXPECT_EQ(c.status.reason().rfind(c.reason, 0), 0u) << c.status.reason();
  }
}

// The program's own loading finds the libraries the build linked the
// tests with, and every function of the tables.
TEST(LoadedLibraries, TheProgramOpensTheLibrariesItWasBuiltAgainst) {
  // ASSERT rather than EXPECT, because the lines after it call through the loaded table. The
  // second LoadHeif() runs only on failure, to print the reason.
  ASSERT_TRUE(LoadHeif()) << LoadHeif().reason();
  EXPECT_STREQ(Heif().get_version(), heif_get_version());
  EXPECT_EQ(FormatNamed("HEIC")->libraryVersion(), std::string("libheif ") + heif_get_version());
  ASSERT_TRUE(LoadJxl()) << LoadJxl().reason();
  EXPECT_EQ(Jxl().DecoderVersion(), JxlDecoderVersion());
  // The thread runner comes from libjxl_threads, so this covers the second library that the JPEG
  // XL table draws on.
  EXPECT_EQ(Jxl().ThreadParallelRunnerDefaultNumWorkerThreads(), JxlThreadParallelRunnerDefaultNumWorkerThreads());
  ASSERT_TRUE(LoadTiff()) << LoadTiff().reason();
  EXPECT_STREQ(Tiff().GetVersion(), TIFFGetVersion());
  ASSERT_TRUE(LoadWebp()) << LoadWebp().reason();
  EXPECT_EQ(Webp().GetDecoderVersion(), WebPGetDecoderVersion());
  // libwebpdemux answers 0 for a null demuxer, so its function can be called without a WebP file.
  EXPECT_EQ(Webp().DemuxGetI(nullptr, WEBP_FF_FORMAT_FLAGS), 0u);
  ASSERT_TRUE(LoadPng()) << LoadPng().reason();
  EXPECT_STREQ(Png().get_libpng_ver(nullptr), png_get_libpng_ver(nullptr));
  EXPECT_EQ(FormatNamed("PNG")->libraryVersion(), std::string("libpng ") + png_get_libpng_ver(nullptr));
  ASSERT_TRUE(LoadGif()) << LoadGif().reason();
  EXPECT_STREQ(Giflib().GifErrorString(D_GIF_ERR_NOT_GIF_FILE), GifErrorString(D_GIF_ERR_NOT_GIF_FILE));
  ASSERT_TRUE(LoadLcms2()) << LoadLcms2().reason();
  EXPECT_EQ(Lcms2().GetEncodedCMMversion(), cmsGetEncodedCMMversion());
  // The encoded number is split by integer division: 2160 gives 2160 / 1000 = 2 and 2160 % 1000 /
  // 10 = 16, hence "lcms2 2.16".
  EXPECT_EQ(ColorLibraryVersion(), "lcms2 " + std::to_string(cmsGetEncodedCMMversion() / 1000) + "." +
                                       std::to_string(cmsGetEncodedCMMversion() % 1000 / 10));
}

// JPEG XL is recognised without libjxl, as libjxl's signature check would.
TEST(LoadedLibraries, JpegXlIsRecognisedAsLibjxlWould) {
  // The length is passed explicitly because the signature begins with zero bytes, at which a plain
  // C string would end.
  const std::string container("\0\0\0\x0CJXL \r\n\x87\n", 12);
  const std::string prefixes[] = {"",
                                  "\xFF",
                                  "\xFF\x0A",
                                  "\xFF\x0A\xFA\x01",
                                  "\xFF\x0B",
                                  "\xFF\xD8\xFF",
                                  std::string("\0", 1),
                                  container.substr(0, 11),
                                  container,
                                  "\0\0\0\x0CJXL \r\n\x87\x0B",
                                  "\0\0\0\x0Cjxl \r\n\x87\n",
                                  "\x0A\xFF"};
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(testing::PrintToString(prefix));
    const auto* data = reinterpret_cast<const std::uint8_t*>(prefix.data());
    const JxlSignature kind = JxlSignatureCheck(data, prefix.size());
    // libjxl's "not enough bytes" answer counts as not recognised, so a lone 0xFF or the container
    // signature cut to 11 bytes must be refused.
    EXPECT_EQ(FormatNamed("JPEG XL")->looksLike({data, prefix.size()}), kind == JXL_SIG_CODESTREAM || kind == JXL_SIG_CONTAINER);
  }
}

}  // namespace
}  // namespace tavrel
