// The floor for the newer formats: a picture decoded into memory by its
// library alone, the way the library's own documentation does it, with
// nothing done to the pixels after. bench/compare.sh times `tavrel convert`
// against it.
//
//   tavrel-library-decode heif|tiff|jxl FILE
//
// heif: libheif, the primary image to interleaved 8-bit RGB (16-bit for
// deeper samples). tiff: libtiff's RGBA reader, the first page whole.
// jxl: libjxl on its thread pool, the first frame to 8-bit RGB.

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadWhole(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool DecodeHeif(const std::vector<std::uint8_t>& bytes) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
  if (ok) {
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    ok = heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code == heif_error_Ok;
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

bool DecodeTiff(const char* path) {
  TIFF* tiff = TIFFOpen(path, "r");
  if (!tiff) return false;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  const bool ok = TIFFReadRGBAImage(tiff, width, height, raster.data(), 0) != 0;
  TIFFClose(tiff);
  return ok;
}

bool DecodeJxl(const std::vector<std::uint8_t>& bytes) {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
  JxlDecoderCloseInput(decoder);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint8_t> pixels;
  bool ok = false;
  for (bool done = false; !done;) {
    switch (JxlDecoderProcessInput(decoder)) {
      case JXL_DEC_BASIC_INFO:
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t size = 0;
        JxlDecoderImageOutBufferSize(decoder, &format, &size);
        pixels.resize(size);
        JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size());
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        ok = true;
        done = true;
        break;
      default:
        done = true;
        break;
    }
  }
  JxlThreadParallelRunnerDestroy(runner);
  JxlDecoderDestroy(decoder);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrel-library-decode heif|tiff|jxl FILE\n");
    return 2;
  }
  const std::string format = argv[1];
  bool ok = false;
  if (format == "heif") ok = DecodeHeif(ReadWhole(argv[2]));
  else if (format == "tiff") ok = DecodeTiff(argv[2]);
  else if (format == "jxl") ok = DecodeJxl(ReadWhole(argv[2]));
  if (!ok) std::fprintf(stderr, "tavrel-library-decode: %s: not decoded\n", argv[2]);
  return ok ? 0 : 1;
}
