// The libraries opened when a file first needs them: what a missing library
// or function makes of a decode, and that what the program opens is the
// very library the tests link.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/decoders/format_table.h"
#include "image/decoders/private/heif_library.h"
#include "image/decoders/private/jxl_library.h"

namespace tavrel {
namespace {

TEST(LoadedLibraries, AMissingLibraryOrFunctionIsUnsupportedAndNamed) {
  HeifFunctions heif;
  JxlFunctions jxl;
  const struct {
    const char* what;
    Status status;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status.kind(), StatusKind::kUnsupported);
    EXPECT_EQ(c.status.reason().rfind(c.reason, 0), 0u) << c.status.reason();
  }
}

// The program's own loading finds the libraries the build linked the
// tests with, and every function of the tables.
TEST(LoadedLibraries, TheProgramOpensTheLibrariesItWasBuiltAgainst) {
  ASSERT_TRUE(LoadHeif()) << LoadHeif().reason();
  EXPECT_STREQ(Heif().get_version(), heif_get_version());
  EXPECT_EQ(FormatNamed("HEIC")->libraryVersion(), std::string("libheif ") + heif_get_version());
  ASSERT_TRUE(LoadJxl()) << LoadJxl().reason();
  EXPECT_EQ(Jxl().DecoderVersion(), JxlDecoderVersion());
  EXPECT_EQ(Jxl().ThreadParallelRunnerDefaultNumWorkerThreads(), JxlThreadParallelRunnerDefaultNumWorkerThreads());
}

// JPEG XL is recognised without libjxl, as libjxl's signature check would.
TEST(LoadedLibraries, JpegXlIsRecognisedAsLibjxlWould) {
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
    EXPECT_EQ(FormatNamed("JPEG XL")->looksLike({data, prefix.size()}), kind == JXL_SIG_CODESTREAM || kind == JXL_SIG_CONTAINER);
  }
}

}  // namespace
}  // namespace tavrel
