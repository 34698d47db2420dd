// The floor of a JPEG conversion: the picture decoded by libjpeg-turbo
// alone, in this process, through the source the decoder reads with (the
// file in pieces of the same size), rows into a buffer of 64 and nothing
// done with them. djpeg is a lower bar than it seems: it reads through
// stdio's 4 KB buffer and writes every row out as PPM. With --crop, only
// the part the centre crop needs is decoded, as the decoder does on one
// thread: the columns cut, the rows above skipped, the data of those below
// read unpainted. Prints the milliseconds of the median of --repeat
// decodes (default 1), from the header read to the last row.
//
//   tavrel-jpeg-floor [--crop] [--repeat N] FILE

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <jpeglib.h>

#include "image/crop_choice.h"
#include "image/decoders/private/jpeg_source.h"
#include "image/file_bytes.h"
#include "image/resample.h"

namespace {

constexpr JDIMENSION kRowsPerBatch = 64;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The stored columns [left, right) and rows [top, bottom) the preview's
// centre cut needs, widened by the decoder's iMCU margins.
struct Part {
  JDIMENSION left, right, top, bottom;
};

Part CentrePart(const jpeg_decompress_struct& info) {
  const auto width = static_cast<std::int32_t>(info.output_width);
  const auto height = static_cast<std::int32_t>(info.output_height);
  tavrel::CPixelImage preview;
  if (!preview.Create(tavrel::kPreviewWidth, tavrel::kPreviewHeight)) std::exit(1);
  const tavrel::CBoxSumSink sink(width, height, tavrel::CentreCut(width, height), preview);
  const tavrel::PixelRect area = sink.NeededArea();
  const auto mcuWidth = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_h_samp_factor);
  const auto mcuHeight = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_v_samp_factor);
  const auto earlier = [](JDIMENSION at, JDIMENSION unit) { return at >= unit ? at / unit * unit - unit : 0; };
  return {earlier(static_cast<JDIMENSION>(area.x), mcuWidth),
          std::min(info.output_width, static_cast<JDIMENSION>(area.x + area.width) + mcuWidth),
          earlier(static_cast<JDIMENSION>(area.y), mcuHeight), static_cast<JDIMENSION>(area.y + area.height)};
}

// Reads rows until `end` into `rows`, a batch at a time.
void ReadUntil(jpeg_decompress_struct& info, JDIMENSION end, std::vector<JSAMPROW>& rows) {
  while (info.output_scanline < end) {
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerBatch, end - info.output_scanline);
    for (JDIMENSION done = 0; done < count;) done += jpeg_read_scanlines(&info, rows.data() + done, count - done);
  }
}

double Decode(const tavrel::CPictureBytes& bytes, bool crop) {
  const double start = Now();
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  tavrel::JpegFileSource source{};
  tavrel::UseJpegFileSource(&info, source, bytes);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  Part part{0, info.output_width, 0, info.output_height};
  if (crop) {
    part = CentrePart(info);
    JDIMENSION left = part.left, columns = part.right - part.left;
    jpeg_crop_scanline(&info, &left, &columns);
  }
  std::vector<std::uint8_t> buffer(std::size_t{kRowsPerBatch} * info.output_width * 3);
  std::vector<JSAMPROW> rows(kRowsPerBatch);
  for (JDIMENSION i = 0; i < kRowsPerBatch; ++i) rows[i] = buffer.data() + std::size_t{i} * info.output_width * 3;
  if (part.top > 0) jpeg_skip_scanlines(&info, part.top);
  ReadUntil(info, part.bottom, rows);
  if (info.output_scanline + 1 < info.output_height)
    jpeg_skip_scanlines(&info, info.output_height - info.output_scanline - 1);
  ReadUntil(info, info.output_height, rows);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  bool crop = false;
  int repeat = 1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crop") == 0)
      crop = true;
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      path = argv[i];
  }
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  struct stat status{};
  if (fd < 0 || fstat(fd, &status) != 0) {
    std::fprintf(stderr, "usage: tavrel-jpeg-floor [--crop] [--repeat N] FILE\n");
    return 2;
  }
  const tavrel::CFileBytes file(fd, static_cast<std::uint64_t>(status.st_size));
  const tavrel::CPictureBytes bytes(file);
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) times.push_back(Decode(bytes, crop));
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}
