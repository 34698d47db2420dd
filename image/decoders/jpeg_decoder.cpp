// JPEG through libjpeg-turbo with its default decompression settings
// (accurate integer transform, fancy upsampling), so the pixels match those
// of other readers built on it.
//
//   FF D8                 start of image
//   FF E1 len "Exif" ...  APP1: the orientation (image/decoders/private/exif_orientation.h)
//   FF E2 len "ICC_PROFILE" 0 n N ...   APP2: chunk n of N of the colour profile
//   FF EE len "Adobe" ... APP14: present in Adobe files, whose CMYK is stored inverted
//   FF C0..CF len ...     start of frame: precision, height, width, components
//   FF DA len ... data    start of scan (one, or several for progressive files)
//   FF D9                 end of image
//
// Rows come out of the library as blue, green, red, a batch at a time,
// straight into the sink's memory rows when it keeps the picture and they
// are upright as stored, else into a buffer of a few rows, and are put
// whole; a photo mirrored by its EXIF orientation is mirrored on the way
// out of the buffer, one turned puts each batch as a run of pixels in every
// upright row.
// CMYK comes out as 4 bytes a pixel and is turned into colour row by row,
// through the file's CMYK profile when it has one. libjpeg reports
// errors by calling back, so the calls into it run under setjmp in
// functions whose locals need no destructor.
//
// Only the part of the picture the sink needs is painted (its NeededArea,
// turned into stored rows and columns by the orientation): the library
// crops the columns and skips the rows above, both widened by an iMCU
// (WithIMcuMargins), with the pixels of a full decode inside. The coded
// data can only be read in order, so the rows above are still read, and
// so are those below, so that a cut or damaged file fails whatever the
// sink needs. With a worker of the run's to spare, a sequential picture's
// lower rows are decoded on a second thread by a second session (SplitRow).
//
// A file whose data ends where its end marker should be is whole: the
// library then reports the end of the data while looking for the marker,
// not while decoding blocks.

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "image/decode_stop.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/exif_orientation.h"
#include "image/decoders/private/jpeg_source.h"
#include "image/file_bytes.h"
#include "image/memory.h"
#include "image/thread_budget.h"

namespace tavrel {

namespace {

// Rows asked of the library at once: a turned photo then puts 64
// neighbouring pixels into each upright row a batch crosses, which keeps
// the turn to a fraction of the decoding time. Very wide pictures buffer
// fewer rows, so the buffer stays within a few megabytes.
constexpr JDIMENSION kRowsPerBatch = 64;
constexpr std::size_t kMaxBufferBytes = 8u << 20;
// Encoders write ten to a few dozen scans; a file of thousands of tiny scans
// would make the library sweep the whole picture once for each.
constexpr int kMaxScans = 500;
// Each scan sweeps the blocks of its components, however few bits it
// spends on them. A progressive encoder's scans add up to about 5 sweeps
// of every block of the picture (10 scans, most of one component), the
// most elaborate scripts to a dozen; beyond this many, a file costs more
// than several times a real photo of its size and is refused.
constexpr std::uint64_t kMaxBlockPasses = 16;
// Of the APP1 segments only the first EXIF one is read (for the
// orientation), copied: at most the 65533 bytes a segment's length allows;
// the segments after it are skipped unread.
constexpr std::uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
// Reading the header takes only small tables.
constexpr std::size_t kHeaderWorkingBytes = std::size_t{16} << 20;
constexpr std::uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

struct JpegTrap {
  jpeg_error_mgr manager;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  enum Outcome { kNone, kError, kDataEnded, kTooManyScans, kTooManyPasses, kStopped } outcome;
  int messageCode;
  char message[JMSG_LENGTH_MAX];
  // While decoding: the data may end where the end marker should be, and
  // the components that were in a scan so far.
  bool dataMayEnd;
  unsigned scannedComponents;
  // The blocks swept by the scans so far, counted once per scan.
  int countedScan;
  std::uint64_t sweptBlocks;
  // While reading the header: room for the payload of the first EXIF
  // segment (kMaxSegmentPayload bytes), and how much of it holds one.
  std::uint8_t* exif;
  std::size_t exifLength;
};

constexpr std::size_t kMaxSegmentPayload = 65533;

JpegTrap& TrapOf(j_common_ptr info) { return *reinterpret_cast<JpegTrap*>(info->err); }

[[noreturn]] void Escape(j_common_ptr info, JpegTrap::Outcome outcome) {
  JpegTrap& trap = TrapOf(info);
  trap.outcome = outcome;
  std::longjmp(trap.jump, 1);
}

void OnError(j_common_ptr info) {
  JpegTrap& trap = TrapOf(info);
  trap.messageCode = info->err->msg_code;
  (*info->err->format_message)(info, trap.message);
  Escape(info, JpegTrap::kError);
}

// Whether every sample has all its data should the bytes end now: each
// component was in a scan and, for a progressive file, every coefficient
// was refined to full precision, as every encoder's last scans do.
bool AllDataSeen(const jpeg_decompress_struct& info, unsigned scannedComponents) {
  if (!info.progressive_mode) return scannedComponents == (1u << info.num_components) - 1;
  // The library tracks the coefficients' precision only once the
  // decompression has begun; a warning before that comes before any data.
  if (!info.coef_bits) return false;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return false;
  return true;
}

// Warnings (extraneous bytes, damaged entropy data) leave a picture that
// decodes alone, except the two saying the data ended: those of a scan
// before its blocks did, a cut picture (and the library would fill the
// rest of a short scan with zeros, sweeping the whole picture once per scan
// however few bytes the scans hold); and the bytes of the file. Those may
// end where the end marker should be, when every scan the picture needs
// has been begun (one cut inside is caught by the first warning); while
// reading the header, or in an arithmetic-coded scan (whose decoder says
// nothing when it runs dry), the end of the bytes is a cut. Judged as the
// data ends, before the library would draw a picture of missing scans.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  const int code = info->err->msg_code;
  JpegTrap& trap = TrapOf(info);
  const auto decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (code == JWRN_JPEG_EOF && trap.dataMayEnd && !decompress->arith_code &&
      AllDataSeen(*decompress, trap.scannedComponents))
    return;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) Escape(info, JpegTrap::kDataEnded);
}

std::uint64_t BlocksOf(const jpeg_component_info& component) {
  return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

// Counts the blocks a new scan sweeps; refuses the file once they pass
// kMaxBlockPasses sweeps of the whole picture.
void CountScanBlocks(j_decompress_ptr info, JpegTrap& trap) {
  if (trap.countedScan == info->input_scan_number) return;
  trap.countedScan = info->input_scan_number;
  for (int i = 0; i < info->comps_in_scan; ++i) trap.sweptBlocks += BlocksOf(*info->cur_comp_info[i]);
  std::uint64_t pictureBlocks = 0;
  for (int c = 0; c < info->num_components; ++c) pictureBlocks += BlocksOf(info->comp_info[c]);
  if (trap.sweptBlocks > kMaxBlockPasses * pictureBlocks)
    Escape(reinterpret_cast<j_common_ptr>(info), JpegTrap::kTooManyPasses);
}

// Called once per row of blocks as well: where a stop asked for ends the
// decode.
void OnProgress(j_common_ptr common) {
  if (DecodeStopRequested()) Escape(common, JpegTrap::kStopped);
  const auto info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > kMaxScans) Escape(common, JpegTrap::kTooManyScans);
  // Called at least once in every scan once its header is read.
  JpegTrap& trap = TrapOf(common);
  for (int i = 0; i < info->comps_in_scan; ++i) trap.scannedComponents |= 1u << info->cur_comp_info[i]->component_index;
  CountScanBlocks(info, trap);
}

// Reads an APP1 segment's length and copies its payload when it is the
// first EXIF one; skips it otherwise, unread where the source can skip.
boolean OnApp1(j_decompress_ptr info) {
  std::uint8_t lengthBytes[2];
  ReadJpegBytes(info, lengthBytes, 2);
  const std::size_t length = std::size_t{lengthBytes[0]} << 8 | lengthBytes[1];
  if (length < 2) ERREXIT(info, JERR_BAD_LENGTH);
  std::size_t payload = length - 2;
  JpegTrap& trap = TrapOf(reinterpret_cast<j_common_ptr>(info));
  if (trap.exif && trap.exifLength == 0 && payload >= sizeof kExifSignature) {
    ReadJpegBytes(info, trap.exif, sizeof kExifSignature);
    payload -= sizeof kExifSignature;
    if (std::memcmp(trap.exif, kExifSignature, sizeof kExifSignature) == 0) {
      ReadJpegBytes(info, trap.exif + sizeof kExifSignature, payload);
      trap.exifLength = sizeof kExifSignature + payload;
      return TRUE;
    }
  }
  if (payload > 0) (*info->src->skip_input_data)(info, static_cast<long>(payload));
  return TRUE;
}

// The ICC profile in the APP2 segments before the first scan, its chunks
// joined in the order of their numbers, or in file order when the numbers
// do not make a sequence (the profile's reader then judges it); empty when
// there is none. At most one byte beyond kMaxIccProfileBytes is gathered.
std::vector<std::uint8_t> ReadIccProfile(const CPictureBytes& bytes) {
  struct Chunk {
    unsigned number;
    std::vector<std::uint8_t> data;
  };
  std::vector<Chunk> chunks;
  std::size_t total = 0;
  const std::uint64_t size = bytes.Size();
  for (std::uint64_t at = 2; at + 4 <= size;) {
    std::uint8_t head[4];
    if (bytes.ReadAt(at, head, sizeof head) < sizeof head || head[0] != 0xFF) break;
    const std::uint8_t marker = head[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    const std::size_t length = std::size_t{head[2]} << 8 | head[3];
    if (length < 2) break;
    const std::size_t payload = static_cast<std::size_t>(std::min<std::uint64_t>(length - 2, size - at - 4));
    if (marker == JPEG_APP0 + 2 && payload > sizeof kIccSignature + 2 && total <= kMaxIccProfileBytes) {
      std::uint8_t start[sizeof kIccSignature + 2];
      if (bytes.ReadAt(at + 4, start, sizeof start) == sizeof start &&
          std::memcmp(start, kIccSignature, sizeof kIccSignature) == 0) {
        Chunk chunk{start[sizeof kIccSignature], {}};
        chunk.data.resize(std::min(payload - sizeof start, kMaxIccProfileBytes + 1 - total));
        chunk.data.resize(bytes.ReadAt(at + 4 + sizeof start, chunk.data.data(), chunk.data.size()));
        total += chunk.data.size();
        chunks.push_back(std::move(chunk));
      }
    }
    at += 2 + length;
  }
  std::vector<const Chunk*> ordered;
  for (const Chunk& chunk : chunks) ordered.push_back(&chunk);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Chunk* a, const Chunk* b) { return a->number < b->number; });
  bool numbered = true;
  for (std::size_t i = 0; i < ordered.size(); ++i) numbered = numbered && ordered[i]->number == i + 1;
  std::vector<std::uint8_t> profile;
  profile.reserve(total);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& chunk = numbered ? *ordered[i] : chunks[i];
    profile.insert(profile.end(), chunk.data.begin(), chunk.data.end());
  }
  return profile;
}

// One decompression over the file's bytes, destroyed with the object.
class CJpegSession {
 public:
  // The library may take `workingBytes` of memory: a progressive or
  // multi-scan file keeps 2 bytes of coefficients per sample of the whole
  // picture, up to 8 bytes a pixel for CMYK without subsampling.
  CJpegSession(const CPictureBytes& bytes, bool findExif, std::size_t workingBytes) : m_workingBytes(workingBytes) {
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = OnError;
    trap.manager.emit_message = OnMessage;
    trap.outcome = JpegTrap::kNone;
    trap.dataMayEnd = false;
    trap.scannedComponents = 0;
    trap.countedScan = 0;
    trap.sweptBlocks = 0;
    trap.exif = nullptr;
    trap.exifLength = 0;
    m_outOfMemory = true;
    if (findExif) {
      m_exif.reset(new (std::nothrow) std::uint8_t[kMaxSegmentPayload]);
      if (!m_exif) return;
      trap.exif = m_exif.get();
    }
    if (!bytes.InMemory()) {
      m_fileSource.reset(new (std::nothrow) JpegFileSource);
      if (!m_fileSource) return;
    }
    m_outOfMemory = false;
    progress.progress_monitor = OnProgress;
    // Creating allocates only a small fixed block; its failure has no
    // recovery. The source refuses empty bytes by jumping back here too, so
    // the session is ready only when every step got through.
    if (setjmp(trap.jump)) return;
    jpeg_create_decompress(&info);
    m_created = true;
    info.progress = &progress;
    info.mem->max_memory_to_use = static_cast<long>(std::min<std::size_t>(workingBytes, LONG_MAX));
    if (m_fileSource)
      UseJpegFileSource(&info, *m_fileSource, bytes);
    else
      jpeg_mem_src(&info, bytes.Memory().data(), static_cast<unsigned long>(bytes.Memory().size()));
    if (findExif) jpeg_set_marker_processor(&info, JPEG_APP0 + 1, OnApp1);
    m_ready = true;
  }
  ~CJpegSession() {
    if (m_created) jpeg_destroy_decompress(&info);
  }
  CJpegSession(const CJpegSession&) = delete;
  CJpegSession& operator=(const CJpegSession&) = delete;

  bool Ready() const { return m_ready; }
  // The bytes the source has not handed to the library yet.
  std::uint64_t BytesLeft() { return JpegBytesLeft(&info, m_fileSource.get()); }
  // The first EXIF segment's payload; empty without one.
  std::span<const std::uint8_t> Exif() const { return {trap.exif, trap.exif ? trap.exifLength : 0}; }
  // Why the library gave up.
  Status Failure() const {
    if (m_outOfMemory) return Status::OutOfMemory();
    switch (trap.outcome) {
      case JpegTrap::kDataEnded:
        return Status::Truncated();
      case JpegTrap::kStopped:
        return DecodeStopped();
      case JpegTrap::kTooManyScans:
        return Status::Corrupt("JPEG with more than " + std::to_string(kMaxScans) + " scans");
      case JpegTrap::kTooManyPasses:
        return Status::Unsupported("JPEG needing more than " + std::to_string(kMaxBlockPasses) +
                                   " passes over its blocks");
      default:
        break;
    }
    switch (trap.messageCode) {
      case JERR_INPUT_EMPTY:
        return Status::Truncated();
      case JERR_BAD_PRECISION:
        return Status::Unsupported("JPEG with " + std::to_string(info.data_precision) + "-bit samples");
      case JERR_SOF_UNSUPPORTED:
      case JERR_IMAGE_TOO_BIG:   // sides above 65500
      case JERR_EMPTY_IMAGE:     // a height given only after the scan
      case JERR_NOT_COMPILED:
      case JERR_CONVERSION_NOTIMPL:
      case JERR_BAD_J_COLORSPACE:
        return Status::Unsupported(trap.message);
      case JERR_NO_BACKING_STORE:
        return Status::Unsupported("JPEG needing more than " + std::to_string(m_workingBytes >> 20) +
                                   " MB of working memory beside its picture");
      default:
        return Status::Corrupt(trap.message);
    }
  }

  jpeg_decompress_struct info{};
  JpegTrap trap{};
  jpeg_progress_mgr progress{};

 private:
  std::size_t m_workingBytes;
  std::unique_ptr<std::uint8_t[]> m_exif;
  std::unique_ptr<JpegFileSource> m_fileSource;  // for a file read in pieces
  bool m_outOfMemory = false;
  bool m_created = false;
  bool m_ready = false;
};

// Runs `step` with libjpeg's failures caught; false when it gave up (the
// session's Failure says why). The step's locals must need no destructor.
template <typename Step>
bool Guarded(CJpegSession& session, Step step) {
  if (setjmp(session.trap.jump)) return false;
  step();
  return true;
}

bool IsCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// The samples the file's colour profile describes.
ColorSamples SamplesOf(const jpeg_decompress_struct& info) {
  if (IsCmyk(info.jpeg_color_space)) return info.saw_Adobe_marker ? ColorSamples::kInvertedCmyk : ColorSamples::kCmyk;
  return info.num_components == 1 ? ColorSamples::kGrey : ColorSamples::kRgb;
}

// How the stored rows become the upright picture, and which stored columns
// are decoded: all of them, or those a crop keeps.
struct RowPlan {
  int orientation = kUpright;
  bool cmyk = false;
  bool inverted = false;  // Adobe CMYK: 255 means no ink
  const CColorConversion* cmykProfile = nullptr;  // null: the plain inversion
  JDIMENSION width = 0;   // stored
  JDIMENSION height = 0;
  JDIMENSION left = 0;     // the first stored column decoded
  JDIMENSION columns = 0;  // and how many are
  bool multiScan = false;  // read whole when the decompression starts
  bool Transposed() const { return SwapsSides(orientation); }
  bool Mirrored() const { return orientation == 2 || orientation == 3; }
  // Whether the library's rows are the upright rows, so that it may write
  // them into the sink's own memory.
  bool DirectRows() const { return !cmyk && !Transposed() && !Mirrored() && columns == width; }
  std::size_t BufferStride() const { return std::size_t{columns} * (cmyk ? 4 : 3); }
  JDIMENSION BufferRows() const {
    return static_cast<JDIMENSION>(std::clamp<std::size_t>(kMaxBufferBytes / BufferStride(), 1, kRowsPerBatch));
  }
  // The rows, then for a mirrored photo one upright row to mirror into,
  // then a byte to spare: pixels are copied as 4 bytes.
  std::size_t BufferBytes() const {
    return BufferRows() * BufferStride() + (Mirrored() ? 3 * std::size_t{columns} : 0) + 1;
  }
  // The memory row of stored row y, for orientations 1 to 4.
  std::int32_t MemoryRow(JDIMENSION y) const {
    const bool flipped = orientation == 3 || orientation == 4;
    return static_cast<std::int32_t>(flipped ? y : height - 1 - y);
  }
  // The upright column of the first pixel decoded of a stored row, for
  // orientations 1 to 4.
  std::int32_t UprightColumn() const { return static_cast<std::int32_t>(Mirrored() ? width - left - columns : left); }
};

// Stored rows first .. first + count - 1 and where the library writes them.
struct Batch {
  JDIMENSION first = 0;
  JDIMENSION count = 0;
  JSAMPROW rows[kRowsPerBatch];
  std::uint8_t* mirrored = nullptr;  // the upright row a mirrored row goes to when the sink has none
};

// The next batch, up to stored row `end`, written straight into the sink's
// memory rows, or with count 0 when the sink does not offer memory for
// each of them.
Batch BatchInSink(const RowPlan& plan, JDIMENSION first, JDIMENSION end, CPictureSink& sink) {
  Batch batch;
  batch.first = first;
  if (!plan.DirectRows()) return batch;
  const JDIMENSION count = std::min(kRowsPerBatch, end - first);
  for (JDIMENSION i = 0; i < count; ++i)
    if (!(batch.rows[i] = sink.RowMemory(plan.MemoryRow(first + i)))) return batch;
  batch.count = count;
  return batch;
}

// The next batch, up to stored row `end`, written into `buffer` of
// plan.BufferBytes().
Batch BatchInBuffer(const RowPlan& plan, JDIMENSION first, JDIMENSION end, std::uint8_t* buffer) {
  Batch batch;
  batch.first = first;
  batch.count = std::min(plan.BufferRows(), end - first);
  for (JDIMENSION i = 0; i < batch.count; ++i) batch.rows[i] = buffer + i * plan.BufferStride();
  if (plan.Mirrored()) batch.mirrored = buffer + plan.BufferRows() * plan.BufferStride();
  return batch;
}

// Fills the batch's rows. Runs under Guarded: no destructors.
void ReadBatch(jpeg_decompress_struct& info, Batch& batch) {
  // The library hands out a few rows a call; the batch is filled whole.
  for (JDIMENSION done = 0; done < batch.count;) {
    const JDIMENSION got = jpeg_read_scanlines(&info, batch.rows + done, batch.count - done);
    // The memory source never suspends; no rows means no more data.
    if (got == 0) Escape(reinterpret_cast<j_common_ptr>(&info), JpegTrap::kDataEnded);
    done += got;
  }
}

// CMYK as the library gives it to blue, green, red; may work in place.
void ConvertCmykRow(const std::uint8_t* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    const unsigned k = inverted ? cmyk[4 * x + 3] : 255u - cmyk[4 * x + 3];
    unsigned ink[3];
    for (int c = 0; c < 3; ++c) ink[c] = inverted ? cmyk[4 * x + c] : 255u - cmyk[4 * x + c];
    bgr[3 * x + 0] = static_cast<std::uint8_t>((ink[2] * k + 127) / 255);
    bgr[3 * x + 1] = static_cast<std::uint8_t>((ink[1] * k + 127) / 255);
    bgr[3 * x + 2] = static_cast<std::uint8_t>((ink[0] * k + 127) / 255);
  }
}

// Writes the `width` pixels of `row` into `mirrored` right to left. Each
// but the last is copied as 4 bytes, whose last one the next overwrites;
// `row` has a byte to spare after its last pixel.
void MirrorInto(const std::uint8_t* row, std::uint8_t* mirrored, JDIMENSION width) {
  const std::uint8_t* from = row + 3 * (std::size_t{width} - 1);
  for (JDIMENSION x = 0; x + 1 < width; ++x, from -= 3) std::memcpy(mirrored + 3 * std::size_t{x}, from, 4);
  std::memcpy(mirrored + 3 * (std::size_t{width} - 1), row, 3);
}

// Turns a CMYK row the library gave into blue, green, red at `bgr`, which
// may be the row itself.
void ConvertRow(const RowPlan& plan, const std::uint8_t* row, std::uint8_t* bgr) {
  if (plan.cmykProfile)
    plan.cmykProfile->ConvertCmykRow(row, bgr, plan.columns);
  else
    ConvertCmykRow(row, bgr, plan.columns, plan.inverted);
}

// Puts a batch of finished stored rows (blue, green, red) as the runs of
// the upright rows they cross (orientations 5 to 8): stored row y is an
// upright column, so each upright row gets `count` neighbouring pixels.
void PutTransposed(const RowPlan& plan, const Batch& batch, CPictureSink& sink) {
  const int o = plan.orientation;
  const bool columnsFromLeft = o == 5 || o == 8;  // stored row y is upright column y
  const bool rowsFromTop = o == 5 || o == 6;      // stored column x is upright row x
  const JDIMENSION count = batch.count;
  const std::uint8_t* leftToRight[kRowsPerBatch];
  for (JDIMENSION i = 0; i < count; ++i) leftToRight[i] = batch.rows[columnsFromLeft ? i : count - 1 - i];
  const auto firstColumn = static_cast<std::int32_t>(columnsFromLeft ? batch.first : plan.height - batch.first - count);
  // Each pixel is copied as 4 bytes whose last one the next pixel
  // overwrites, a fraction of the work of 3 single bytes; the run and the
  // buffer have a byte to spare for the last.
  std::uint8_t run[3 * kRowsPerBatch + 1];
  for (JDIMENSION x = 0; x < plan.columns; ++x) {
    const std::size_t at = 3 * std::size_t{x};
    // The rows are read side by side, more streams than the processor
    // follows by itself: each row's line 4 lines on is asked for ahead, once
    // every 16 pixels (48 bytes), so that no line is missed.
    if (x % 16 == 0) {
      const std::size_t ahead = std::min(at + 256, 3 * std::size_t{plan.columns - 1});
      for (JDIMENSION i = 0; i < count; ++i) __builtin_prefetch(leftToRight[i] + ahead);
    }
    for (JDIMENSION i = 0; i < count; ++i) std::memcpy(run + 3 * i, leftToRight[i] + at, 4);
    const JDIMENSION stored = plan.left + x;
    const auto memoryRow = static_cast<std::int32_t>(rowsFromTop ? plan.width - 1 - stored : stored);
    sink.PutPixels(memoryRow, firstColumn, static_cast<std::int32_t>(count), 1, run);
  }
}

// The upright row of stored row i of a buffered batch, orientations 1 to
// 4: turned into colour and mirrored straight into the sink's row when it
// has one for a whole row, else in the buffer.
const std::uint8_t* FinishRow(const RowPlan& plan, const Batch& batch, JDIMENSION i, CPictureSink& sink) {
  std::uint8_t* row = batch.rows[i];
  std::uint8_t* memory = plan.columns == plan.width ? sink.RowMemory(plan.MemoryRow(batch.first + i)) : nullptr;
  if (plan.cmyk) ConvertRow(plan, row, plan.Mirrored() || !memory ? row : memory);
  if (plan.Mirrored()) MirrorInto(row, memory ? memory : batch.mirrored, plan.columns);
  return memory ? memory : plan.Mirrored() ? batch.mirrored : row;
}

// Finishes the rows of a batch the library has filled and puts them.
void PutBatch(const RowPlan& plan, const Batch& batch, CPictureSink& sink) {
  if (plan.Transposed()) {
    if (plan.cmyk)
      for (JDIMENSION i = 0; i < batch.count; ++i) ConvertRow(plan, batch.rows[i], batch.rows[i]);
    PutTransposed(plan, batch, sink);
    return;
  }
  const auto columns = static_cast<std::int32_t>(plan.columns);
  for (JDIMENSION i = 0; i < batch.count; ++i) {
    const std::int32_t y = plan.MemoryRow(batch.first + i);
    const std::uint8_t* row = plan.DirectRows() ? batch.rows[i] : FinishRow(plan, batch, i, sink);
    sink.PutPixels(y, plan.UprightColumn(), columns, 1, row);
  }
}

// Stored columns [left, right) and rows [top, bottom) of the picture.
struct StoredPart {
  JDIMENSION left = 0;
  JDIMENSION right = 0;
  JDIMENSION top = 0;
  JDIMENSION bottom = 0;
};

// The stored pixels the upright `area` comes from; no rows for an empty one.
StoredPart StoredPartOf(const RowPlan& plan, const PixelRect& area) {
  const bool turned = plan.Transposed();
  const std::int64_t uprightWidth = turned ? plan.height : plan.width;
  const std::int64_t uprightHeight = turned ? plan.width : plan.height;
  const std::int64_t x0 = std::clamp<std::int64_t>(area.x, 0, uprightWidth);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{area.x} + area.width, x0, uprightWidth);
  const std::int64_t y0 = std::clamp<std::int64_t>(area.y, 0, uprightHeight);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{area.y} + area.height, y0, uprightHeight);
  if (x0 == x1 || y0 == y1) return {0, plan.width, 0, 0};
  // [begin, end) of a side of `length` pixels, counted from its far end when `reversed`.
  const auto span = [](std::int64_t begin, std::int64_t end, std::int64_t length, bool reversed) {
    return reversed ? std::pair{static_cast<JDIMENSION>(length - end), static_cast<JDIMENSION>(length - begin)}
                    : std::pair{static_cast<JDIMENSION>(begin), static_cast<JDIMENSION>(end)};
  };
  const int o = plan.orientation;
  StoredPart part;
  if (turned) {
    std::tie(part.top, part.bottom) = span(x0, x1, plan.height, o == 6 || o == 7);
    std::tie(part.left, part.right) = span(y0, y1, plan.width, o == 7 || o == 8);
  } else {
    std::tie(part.left, part.right) = span(x0, x1, plan.width, plan.Mirrored());
    std::tie(part.top, part.bottom) = span(y0, y1, plan.height, o == 3 || o == 4);
  }
  return part;
}

// The library starts a crop at a whole iMCU (the columns of one MCU of
// every component), and a decode after skipped rows at a whole iMCU row;
// the upsampling of subsampled colour takes the edges of a crop for the
// picture's own. So `part` is widened: its first column and row aligned
// down and one iMCU more, and one iMCU more on the right, inside which the
// pixels are a full decode's. Rows need nothing below: the library hands
// out a row only once the rows its upsampling reads are in.
StoredPart WithIMcuMargins(const StoredPart& part, const RowPlan& plan, const jpeg_decompress_struct& info) {
  const auto mcuWidth = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_h_samp_factor);
  const auto mcuHeight = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_v_samp_factor);
  const auto earlier = [](JDIMENSION at, JDIMENSION unit) { return at >= unit ? at / unit * unit - unit : 0; };
  return {earlier(part.left, mcuWidth), std::min(plan.width, part.right + mcuWidth), earlier(part.top, mcuHeight),
          part.bottom};
}

// Which stored rows a session decodes: it skips to row `from`, decodes
// from there, puts rows `put` to `end` - 1 (those before `put` only lead
// the upsampling in) and, with `readRest`, reads the coded data of the rows
// after them unpainted, so that a cut or damaged end fails as it does when
// the whole picture is decoded.
struct RowRange {
  JDIMENSION from = 0;
  JDIMENSION put = 0;
  JDIMENSION end = 0;
  bool readRest = true;
};

// A block of a sequential Huffman-coded scan takes at least two bits (the
// shortest codes for its DC difference and its end of block). A first scan
// whose blocks need more than the bytes after its header is cut short, and
// is refused before the image is made. Progressive and arithmetic-coded
// scans can spend less than a bit on a block and are not judged.
bool HuffmanScanTooShort(CJpegSession& session) {
  const jpeg_decompress_struct& info = session.info;
  if (info.progressive_mode || info.arith_code) return false;
  std::uint64_t blocks = 0;
  for (int i = 0; i < info.comps_in_scan; ++i)
    blocks += std::uint64_t{info.cur_comp_info[i]->width_in_blocks} * info.cur_comp_info[i]->height_in_blocks;
  return session.BytesLeft() * 4 < blocks;
}

// Keeps the stored columns of `part`: the library may start them earlier,
// at a whole iMCU. False when it gave up.
bool Crop(CJpegSession& session, RowPlan& plan, const StoredPart& part) {
  JDIMENSION left = part.left;
  JDIMENSION columns = part.right - part.left;
  if (!Guarded(session, [&] { jpeg_crop_scanline(&session.info, &left, &columns); })) return false;
  plan.left = left;
  plan.columns = columns;
  return true;
}

// Decodes `range` of a started session into `sink`, holding `lock` (when
// given) while a batch is put: a sink another session puts into too.
Status DrawRows(CJpegSession& session, const RowPlan& plan, const RowRange& range, CPictureSink& sink,
                std::mutex* lock) {
  jpeg_decompress_struct& info = session.info;
  if (range.from > 0 && !Guarded(session, [&] { jpeg_skip_scanlines(&info, range.from); })) return session.Failure();
  // Taken only when a batch cannot go straight into the sink.
  CMemoryBlock buffer;
  const auto inBuffer = [&](JDIMENSION first, JDIMENSION end, Batch& batch) {
    if (!buffer.Data() && !buffer.Allocate(plan.BufferBytes())) return false;
    batch = BatchInBuffer(plan, first, end, buffer.Data());
    return true;
  };
  while (info.output_scanline < range.end) {
    const JDIMENSION first = info.output_scanline;
    // Leading rows go to the buffer: the sink's memory for them is another session's.
    const bool leading = first < range.put;
    const JDIMENSION end = leading ? range.put : range.end;
    Batch batch = leading ? Batch{} : BatchInSink(plan, first, end, sink);
    if (batch.count == 0 && !inBuffer(first, end, batch)) return Status::OutOfMemory();
    if (!Guarded(session, [&] { ReadBatch(info, batch); })) return session.Failure();
    if (leading) continue;
    std::unique_lock<std::mutex> held = lock ? std::unique_lock<std::mutex>(*lock) : std::unique_lock<std::mutex>();
    PutBatch(plan, batch, sink);
  }
  // A file of several scans was read whole when the decompression started.
  if (!range.readRest || plan.multiScan || info.output_scanline >= plan.height) return Status::Ok();
  // The library reads the coded data of skipped rows, but jumps where a
  // skip reaches the end: the last row is decoded.
  Batch last;
  if (!inBuffer(plan.height - 1, plan.height, last)) return Status::OutOfMemory();
  if (!Guarded(session, [&] {
        if (plan.height - info.output_scanline > 1) jpeg_skip_scanlines(&info, plan.height - info.output_scanline - 1);
        ReadBatch(info, last);
      }))
    return session.Failure();
  return Status::Ok();
}

// A sequential picture may be drawn on two threads: a second session
// decodes the lower rows, after reading the coded data of those above
// unpainted (a scan's data can only be read in order), while the first
// decodes the upper rows. Painting a row (the transform, upsampling and
// colours) takes about this much of the time its data takes to read, in
// photos at the usual qualities; the split is placed for both to end together.
constexpr double kPaintPerRead = 0.6;
// Below this many stored pixels the second session's start costs about
// what it saves.
constexpr std::uint64_t kMinSplitPixels = 1'000'000;

// The stored row, on a whole iMCU row, from which a second session puts
// the rows of `part`; 0 when splitting gains nothing.
JDIMENSION SplitRow(const RowPlan& plan, const StoredPart& part, const jpeg_decompress_struct& info) {
  if (plan.multiScan || std::uint64_t{plan.width} * plan.height < kMinSplitPixels) return 0;
  // In parts of the picture's rows: the first session reads rows 0 to s and
  // paints those from the top of the part, the second reads all and paints
  // from s to the bottom of the part.
  const double rows = plan.height;
  const double paint = kPaintPerRead * plan.columns / plan.width;
  const double top = part.top / rows, bottom = part.bottom / rows;
  const double s = (1 + paint * (bottom + top)) / (1 + 2 * paint);
  const auto mcuHeight = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_v_samp_factor);
  const JDIMENSION split = static_cast<JDIMENSION>(s * rows) / mcuHeight * mcuHeight;
  return split >= part.top + 2 * mcuHeight && split + mcuHeight < part.bottom ? split : 0;
}

class CJpegDecoder final : public CPictureDecoder {
 public:
  explicit CJpegDecoder(const CPictureBytes& bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    CJpegSession session(m_bytes, true, kHeaderWorkingBytes);
    if (!session.Ready()) return session.Failure();
    jpeg_decompress_struct& info = session.info;
    if (!Guarded(session, [&] { jpeg_read_header(&info, TRUE); })) return session.Failure();
    m_orientation = session.Exif().empty() ? kUpright : ReadExifOrientation(session.Exif());
    const std::vector<std::uint8_t> profile = ReadIccProfile(m_bytes);
    if (!profile.empty()) SetIccProfile(profile, SamplesOf(info));
    const bool swap = SwapsSides(m_orientation);
    const std::int64_t width = swap ? info.image_height : info.image_width;
    const std::int64_t height = swap ? info.image_width : info.image_height;
    if (Status fits = CheckPictureSize(width, height); !fits) return fits;
    if (HuffmanScanTooShort(session)) return Status::Truncated();
    m_workingBytes = CoefficientBytes(info);
    return PictureSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  Status Draw(CPictureSink& sink) override {
    CJpegSession session(m_bytes, false, WorkingBytesBeside(sink));
    if (!session.Ready()) return session.Failure();
    RowPlan plan;
    if (!Start(session, plan)) return session.Failure();
    const bool swap = plan.Transposed();
    if (static_cast<std::int64_t>(swap ? plan.height : plan.width) != sink.Width() ||
        static_cast<std::int64_t>(swap ? plan.width : plan.height) != sink.Height() ||
        session.info.output_components != (plan.cmyk ? 4 : 3))
      return Status::Corrupt("JPEG frame differs from its header");
    const StoredPart part = WithIMcuMargins(StoredPartOf(plan, sink.NeededArea()), plan, session.info);
    if (!Crop(session, plan, part)) return session.Failure();
    // The second thread is a worker of the run's (image/thread_budget.h),
    // taken only where the picture's share is two or more: the second
    // session reads the coded data again, which pays only on a core the
    // run would leave idle.
    CWorkerLease lease(CWorkerLease::kAny);
    lease.Keep(lease.Count() >= 2 ? 1 : 0);
    const JDIMENSION split = lease.Count() > 0 ? SplitRow(plan, part, session.info) : 0;
    const RowRange whole{part.top, part.top, part.bottom, true};
    if (split == 0) {
      lease.Keep(0);
      return DrawRows(session, plan, whole, sink, nullptr);
    }
    // The lower rows on a thread of their own, in a second session; the
    // upper ones here meanwhile. Without a thread, all of them here.
    std::mutex lock;
    Status lower = Status::Ok();
    const auto lead = static_cast<JDIMENSION>(session.info.min_DCT_scaled_size * session.info.max_v_samp_factor);
    const RowRange lowerRows{split - lead, split, part.bottom, true};
    std::thread thread;
    try {
      thread = std::thread([&] { lower = DrawLower(plan, part, lowerRows, sink, lock); });
    } catch (const std::system_error&) {
      lease.Keep(0);
      return DrawRows(session, plan, whole, sink, nullptr);
    }
    const Status upper = DrawRows(session, plan, {part.top, part.top, split, false}, sink, &lock);
    thread.join();
    return upper ? lower : upper;
  }

 private:
  // Reads the header of a new session and starts decompressing it, blue,
  // green, red (CMYK as stored, turned into colour as it is put), the plan
  // filled in from the file. False when the library gave up.
  bool Start(CJpegSession& session, RowPlan& plan) const {
    jpeg_decompress_struct& info = session.info;
    plan.orientation = m_orientation;
    const CColorConversion* cmykProfile = CmykConversion();
    if (!Guarded(session, [&] {
          jpeg_read_header(&info, TRUE);
          plan.cmyk = IsCmyk(info.jpeg_color_space);
          plan.inverted = plan.cmyk && info.saw_Adobe_marker;
          if (plan.cmyk) plan.cmykProfile = cmykProfile;
          info.out_color_space = plan.cmyk ? JCS_CMYK : JCS_EXT_BGR;
          session.trap.dataMayEnd = true;
          jpeg_start_decompress(&info);
          plan.multiScan = jpeg_has_multiple_scans(&info);
        }))
      return false;
    plan.width = info.output_width;
    plan.height = info.output_height;
    plan.columns = plan.width;
    return true;
  }

  // The lower rows of a picture drawn on two threads, in a session of
  // their own that must come to the plan of the first.
  Status DrawLower(const RowPlan& first, const StoredPart& part, const RowRange& range, CPictureSink& sink,
                   std::mutex& lock) const {
    CJpegSession session(m_bytes, false, WorkingBytesBeside(sink));
    if (!session.Ready()) return session.Failure();
    RowPlan plan;
    if (!Start(session, plan) || !Crop(session, plan, part)) return session.Failure();
    if (plan.width != first.width || plan.height != first.height || plan.left != first.left ||
        plan.columns != first.columns)
      return Status::Corrupt("JPEG frame differs from its header");
    return DrawRows(session, plan, range, sink, &lock);
  }

  // A file of several scans (progressive, or one scan a component) is
  // decoded from coefficients the library keeps for the whole picture,
  // 64 of 2 bytes a block; one of a single scan needs only a few rows.
  static std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode && info.comps_in_scan == info.num_components) return 0;
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) blocks += BlocksOf(info.comp_info[c]);
    return blocks * DCTSIZE2 * sizeof(JCOEF);
  }

  CPictureBytes m_bytes;
  int m_orientation = kUpright;
  std::uint64_t m_workingBytes = 0;
};


bool LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::string JpegLibraryVersion() {
  constexpr int kNumber = LIBJPEG_TURBO_VERSION_NUMBER;  // 2001005 for 2.1.5
  return "libjpeg-turbo " + std::to_string(kNumber / 1000000) + "." + std::to_string(kNumber / 1000 % 1000) + "." +
         std::to_string(kNumber % 1000);
}

std::unique_ptr<CPictureDecoder> MakeJpegDecoder(const CPictureBytes& bytes) { return std::make_unique<CJpegDecoder>(bytes); }

constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg"};
constexpr std::string_view kJpegMimeTypes[] = {"image/jpeg"};

}  // namespace

extern constinit const PictureFormat kJpegFormat{
    .name = "JPEG", .key = "jpeg", .filterTitle = "Jpeg File", .extensions = kJpegExtensions,
    .mimeTypes = kJpegMimeTypes, .looksLike = LooksLikeJpeg, .makeDecoder = MakeJpegDecoder,
    .libraryVersion = JpegLibraryVersion};

}  // namespace tavrel
