// tavrel-make-hostile KIND [N]: writes to standard output a legal file that
// costs far more to read than its pixels, for bench/compare.sh to check that
// the cost stays bounded. Each is made here, deterministically; none is kept
// in the repository.
//
//   jpeg-app1 N    a 1 x 1 JPEG behind N APP1 segments of 65533 bytes each
//                  (default 16383: just under 1 GiB), the last an EXIF one
//   jpeg-scans N   a grey progressive arithmetic-coded JPEG claiming
//                  11400 x 11400 pixels, of a few KB, whose first scan is
//                  sent N times (default 490)
//   webp-frames N  an animated WebP, 160 x 140 canvas, of N frames of
//                  1 x 1 pixel (default 20 million: about 1 GB)
//   pdb-chain N    a drawing document whose thumbnail family chains N
//                  RLE-compressed bitmaps of a mebibyte of rows each, from
//                  8 KB (default 2000: about 16.5 MB)
//   heic-nested N  a HEIC whose primary image is a chain of N one-tile
//                  grids around one 64 x 64 tile (default 5000: 250 KB)
//   heic-tiles N   a HEIC grid of N x N tiles declared 8 x 8 pixels (coded
//                  64 x 64), all over one tile's bytes (default 128: 16384
//                  tiles, 720 KB)
//   avif-tiles N   the same grid in AV1 (default 100)
//   jxl-layers N   a JPEG XL of 4000 x 4000 pixels whose one frame is N
//                  layers of 8 x 8 pixels over the canvas, each lasting no
//                  time (default 50: 5 KB)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <webp/encode.h>

#include "bench/jpeg_encoder.h"
#include "tests/image/hostile_files.h"
#include "image/pixel_image.h"
#include "palm/clock.h"
#include "palm/document_reader.h"
#include "pipeline/conversion_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBig16(Bytes& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void PutBig32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  PutBig16(bytes, at, value >> 16);
  PutBig16(bytes, at + 2, value & 0xFFFF);
}
void PutLittle(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool Write(const Bytes& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// A grey JPEG of side x side pixels, progressive and arithmetic-coded when asked.
Bytes EncodeGrey(int side, bool progressive) {
  return tavrel::bench::EncodeJpeg(
      side, side, 1, JCS_GRAYSCALE,
      [&](jpeg_compress_struct& info) {
        if (!progressive) return;
        info.arith_code = TRUE;
        jpeg_simple_progression(&info);
      },
      [&](std::int32_t, std::uint8_t* row) { std::memset(row, 128, static_cast<std::size_t>(side)); });
}

int JpegApp1(long segments) {
  const Bytes jpeg = EncodeGrey(1, false);
  if (!Write(Bytes(jpeg.begin(), jpeg.begin() + 2))) return 1;
  Bytes segment = {0xFF, 0xE1, 0xFF, 0xFF};
  segment.resize(2 + 0xFFFF, 'x');
  const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
  std::memcpy(segment.data() + 4, kXmp, sizeof kXmp);
  for (long i = 0; i + 1 < segments; ++i)
    if (!Write(segment)) return 1;
  std::memcpy(segment.data() + 4, "Exif\0\0MM\0\x2a\0\0\0\x08\0\0", 16);  // an empty directory
  if (segments > 0 && !Write(segment)) return 1;
  return Write(Bytes(jpeg.begin() + 2, jpeg.end())) ? 0 : 1;
}

int JpegScans(long scans) {
  Bytes jpeg = EncodeGrey(8, true);
  std::size_t start = 0, end = 0;
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xCA) PutBig16(jpeg, i + 5, 11400), PutBig16(jpeg, i + 7, 11400);
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && start == 0) start = i;
  }
  for (end = start + 2; !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7));) ++end;
  const Bytes head(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(start), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  if (!Write(head)) return 1;
  for (long i = 1; i < scans; ++i)
    if (!Write(scan)) return 1;
  return Write(Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end())) ? 0 : 1;
}

int WebpFrames(long frames) {
  const std::uint8_t pixel[4] = {200, 30, 40, 255};
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
  if (size < 20) return 1;
  const Bytes vp8l(encoded + 12, encoded + size);  // its VP8L chunk, header and padding included
  WebPFree(encoded);
  Bytes frame = {'A', 'N', 'M', 'F'};
  PutLittle(frame, static_cast<std::uint32_t>(16 + vp8l.size()), 4);
  PutLittle(frame, 0, 3);    // x / 2
  PutLittle(frame, 0, 3);    // y / 2
  PutLittle(frame, 0, 3);    // width - 1
  PutLittle(frame, 0, 3);    // height - 1
  PutLittle(frame, 100, 3);  // duration
  frame.push_back(0x02);     // do not blend
  frame.insert(frame.end(), vp8l.begin(), vp8l.end());
  Bytes head = {'R', 'I', 'F', 'F'};
  PutLittle(head, static_cast<std::uint32_t>(4 + 18 + 14 + static_cast<std::uint64_t>(frames) * frame.size()), 4);
  head.insert(head.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0});
  PutLittle(head, 159, 3);
  PutLittle(head, 139, 3);
  head.insert(head.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 255, 255, 255, 255, 0, 0});
  if (!Write(head)) return 1;
  Bytes batch;
  for (int i = 0; i < 1000; ++i) batch.insert(batch.end(), frame.begin(), frame.end());
  for (long i = 0; i < frames; i += 1000)
    if (!(frames - i >= 1000 ? Write(batch) : Write(Bytes(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>((frames - i) * frame.size())))))
      return 1;
  return 0;
}

// N bitmaps of 65534 x 16 at 8 bits, each row 257 RLE runs.
Bytes HugeThumbnailChain(long count) {
  Bytes rows;
  for (int row = 0; row < 16; ++row) {
    for (int run = 0; run < 257; ++run) rows.insert(rows.end(), {255, 7});
    rows[rows.size() - 2] = 65534 - 256 * 255;
  }
  Bytes record;
  for (long i = 0; i < count; ++i) {
    Bytes bitmap = {0xFF, 0xFE, 0x00, 0x10, 0xFF, 0xFE, 0x80, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0};
    PutBig16(bitmap, 16, static_cast<unsigned>(rows.size() + 2));
    bitmap.insert(bitmap.end(), rows.begin(), rows.end());
    bitmap.resize((bitmap.size() + 3) / 4 * 4);
    if (i + 1 < count) PutBig16(bitmap, 10, static_cast<unsigned>(bitmap.size() / 4));
    record.insert(record.end(), bitmap.begin(), bitmap.end());
  }
  return record;
}

int PdbChain(long count) {
  tavrel::CPixelImage picture;
  if (!picture.Create(160, 140)) return 1;
  for (std::int32_t y = 0; y < 140; ++y) std::memset(picture.Row(y), y, 3 * 160);
  tavrel::CConversionState state;
  tavrel::CMemoryBlock file;
  if (!state.LoadImage(picture) || !state.BuildDrawingFile("Chain", file, tavrel::CFixedClock(0))) return 1;
  const Bytes original(file.Data(), file.Data() + file.Size());
  tavrel::DocumentContents contents;
  if (!tavrel::ReadDrawingDocument(original, contents)) return 1;
  std::vector<Bytes> records;
  for (const tavrel::RecordInfo& record : contents.records)
    records.emplace_back(original.begin() + record.offset, original.begin() + record.offset + record.size);
  records[contents.partRecords[tavrel::kThumbnailPart]] = HugeThumbnailChain(count);
  Bytes out(original.begin(), original.begin() + 78);
  std::uint32_t offset = static_cast<std::uint32_t>(78 + 8 * records.size() + 2);
  for (std::size_t i = 0; i < records.size(); ++i) {
    out.insert(out.end(), original.begin() + 78 + 8 * i, original.begin() + 78 + 8 * i + 8);
    PutBig32(out, out.size() - 8, offset);
    offset += static_cast<std::uint32_t>(records[i].size());
  }
  out.insert(out.end(), 2, 0);
  for (const Bytes& record : records) out.insert(out.end(), record.begin(), record.end());
  return Write(out) ? 0 : 1;
}

namespace test = tavrel::test;

int HeicNested(long depth) {
  const test::CodedImage tile = test::TakeCodedImage(test::EncodeGreyHeif(64, 64, false), false);
  return Write(test::NestedGridHeif(tile, static_cast<int>(depth))) ? 0 : 1;
}

int HeifTiles(long side, bool av1) {
  test::CodedImage tile = test::TakeCodedImage(test::EncodeGreyHeif(8, 8, av1), av1);
  tile.width = tile.height = 8;  // declared so, over 64 x 64 coded pixels
  return Write(test::ManyTileHeif(tile, static_cast<int>(side), static_cast<int>(side))) ? 0 : 1;
}

int JxlLayers(long layers) { return Write(test::LayeredJxl(4000, static_cast<int>(layers))) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc >= 2 ? argv[1] : "";
  const long n = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : -1;
  int result = 2;
  if (kind == "jpeg-app1") result = JpegApp1(n < 0 ? 16383 : n);
  if (kind == "jpeg-scans") result = JpegScans(n < 0 ? 490 : n);
  if (kind == "webp-frames") result = WebpFrames(n < 0 ? 20'000'000 : n);
  if (kind == "pdb-chain") result = PdbChain(n < 0 ? 2000 : n);
  if (kind == "heic-nested") result = HeicNested(n < 0 ? 5000 : n);
  if (kind == "heic-tiles") result = HeifTiles(n < 0 ? 128 : n, false);
  if (kind == "avif-tiles") result = HeifTiles(n < 0 ? 100 : n, true);
  if (kind == "jxl-layers") result = JxlLayers(n < 0 ? 50 : n);
  if (result == 2)
    std::fprintf(stderr, "usage: tavrel-make-hostile jpeg-app1|jpeg-scans|webp-frames|pdb-chain|heic-nested|heic-tiles|"
                         "avif-tiles|jxl-layers [N] > file\n");
  return result == 0 && std::fflush(stdout) == 0 ? 0 : result;
}
