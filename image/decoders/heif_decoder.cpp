// HEIF (HEIC, with HEVC) and AVIF (with AV1) through libheif: the primary
// image, a grid of tiles as the one picture it makes, the file's own turn,
// mirror and crop applied; thumbnails, depth maps and other images ignored.
//
//   u32 size "ftyp" major brand ("heic", "heix", "mif1", "avif", ...),
//       minor version, compatible brands
//   "meta": "pitm" (the primary item), "iinf" (items: "hvc1", "av01",
//       "grid", "Exif", ...), "iloc" (where their bytes are), "iprp"
//       (properties: "ispe" size, "irot" turn, "imir" mirror, "clap" crop,
//       "colr" colour, "pixi" bit depth), "iref" (thumbnails, alpha, depth)
//   "mdat": the coded images
//
// The structure of the boxes, and the sizes libheif and its decoders will
// work at, are checked before libheif reads the file (heif_structure.h);
// the declared size ("ispe") before anything is decoded; and the decoded
// picture must have the size the file declares:
// libheif hands back a small coded image under a large declared size
// without complaint. Samples of more than 8 bits are rounded to 8. The EXIF
// block is never read: the orientation is the file's own properties, which
// libheif applies, and EXIF offsets in HEIF files are often wrong.
//
// A grid picture laid out as phones lay it out is decoded tile by tile
// instead (heif_grid.h): each tile through libheif as a file of its own,
// on the run's workers, and put upright into the sink as soon as it is
// done, so that only the tiles in flight are held.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "image/decode_stop.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/heif_codecs.h"
#include "image/decoders/private/heif_grid.h"
#include "image/decoders/private/heif_library.h"
#include "image/decoders/private/heif_structure.h"
#include "image/decoders/private/library_messages.h"
#include "image/memory.h"
#include "image/thread_budget.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 12;

Status HeifFailure(const heif_error& error) {
  const std::string message = OneLine(error.message ? error.message : "HEIF decoding failed");
  if (error.subcode == heif_suberror_Security_limit_exceeded)
    return Status::TooLarge("picture too large: beyond the HEIF reader's limits (" + message + ")");
  switch (error.code) {
    case heif_error_Memory_allocation_error:
      return Status::OutOfMemory();
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return Status::Unsupported("HEIF: " + message);
    default:
      if (error.subcode == heif_suberror_End_of_data) return Status::Truncated();
      return Status::Corrupt("HEIF: " + message);
  }
}

struct ContextDeleter {
  void operator()(heif_context* context) const { Heif().context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { Heif().image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { Heif().image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { Heif().decoding_options_free(options); }
};
using HeifContext = std::unique_ptr<heif_context, ContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

// A context that decodes through our own decoders, up to our own limits,
// which are checked from the declared size: libheif's smaller default would
// refuse pictures the other formats may have. It refuses a side as large as
// its limit, so the limit is one more than ours. Null when out of memory.
HeifContext NewContext() {
  HeifContext context(Heif().context_alloc());
  if (!context) return context;
  Heif().context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxPictureSide + 1));
  UseOwnHeifCodecs(context.get());
  return context;
}

// A file's bytes as libheif's reader: read where it asks. libheif 1.15
// still reads all of them as it parses the boxes, but into its own copy
// only: the file is not also held here.
struct HeifSource {
  const CPictureBytes* bytes = nullptr;
  std::uint64_t at = 0;

  static std::int64_t Position(void* source) { return static_cast<std::int64_t>(static_cast<HeifSource*>(source)->at); }
  static int Read(void* data, std::size_t size, void* user) {
    auto& source = *static_cast<HeifSource*>(user);
    const std::size_t got = source.bytes->ReadAt(source.at, static_cast<std::uint8_t*>(data), size);
    source.at += got;
    return got == size ? 0 : 1;
  }
  static int Seek(std::int64_t position, void* user) {
    if (position < 0) return 1;
    static_cast<HeifSource*>(user)->at = static_cast<std::uint64_t>(position);
    return 0;
  }
  static heif_reader_grow_status WaitForSize(std::int64_t size, void* user) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= static_cast<HeifSource*>(user)->bytes->Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
  }
  static constexpr heif_reader kReader = {1, Position, Read, Seek, WaitForSize};
};

// libheif 1.15 lets the exceptions of its C++ out through its C functions:
// a block it cannot allocate (std::bad_alloc), a thread the system will not
// start (std::system_error, from a grid's tiles: see CHeifFile::Decode).
// The file's structure over its bytes and its primary image.
class CHeifFile {
 public:
  // The structure is checked before libheif reads the file
  // (image/decoders/private/heif_structure.h).
  Status Open(const CPictureBytes& bytes) {
    if (Status loaded = LoadHeif(); !loaded) return loaded;
    m_structure.emplace(CHeifStructure::Read(bytes));
    if (Status fits = m_structure->Check(); !fits) return fits;
    m_canvas = m_structure->LargestCanvas();
    m_context = NewContext();
    if (!m_context) return Status::OutOfMemory();
    m_source = {&bytes, 0};
    try {
      if (Status read = ReadStructure(bytes); !read) return read;
    } catch (const std::exception&) {  // an allocation refused
      return Status::OutOfMemory();
    }
    return CheckDeclaredSize();
  }

  // Decodes the primary image into `picture` on the lease's workers: a
  // grid's tiles on as many threads at once, a single image on its
  // decoder's own threads. When libheif cannot start a tile's thread, the
  // decode is tried again on half as many, down to none.
  Status Decode(CWorkerLease& lease, heif_chroma chroma, const heif_decoding_options& options, HeifImage& picture) {
    for (;;) {
      // libheif starts a tile's thread as soon as another's tile is done,
      // while that thread may still be ending: one fewer than the lease.
      const unsigned threads = lease.Count();
      Heif().context_set_max_decoding_threads(m_context.get(), static_cast<int>(threads > 0 ? threads - 1 : 0));
      const CCodecThreads codecThreads(threads);
      try {
        heif_image* image = nullptr;
        const heif_error error = Heif().decode_image(m_primary.get(), &image, heif_colorspace_RGB, chroma, &options);
        picture.reset(image);
        if (DecodeStopRequested()) return DecodeStopped();
        return error.code == heif_error_Ok ? Status::Ok() : HeifFailure(error);
      } catch (const std::bad_alloc&) {
        return Status::OutOfMemory();
      } catch (const std::system_error&) {
        if (threads == 0) return Status::OutOfMemory("out of threads for the HEIF decoder");
        lease.Keep(threads / 2);
      }
    }
  }

  const heif_image_handle* Primary() const { return m_primary.get(); }
  const CHeifStructure& Structure() const { return *m_structure; }
  // The upright size, after the file's turn and crop.
  std::int32_t Width() const { return Heif().image_handle_get_width(m_primary.get()); }
  std::int32_t Height() const { return Heif().image_handle_get_height(m_primary.get()); }
  // The most pixels libheif works on at once: the coded size, which it
  // decodes whole before it crops, or a canvas of tiles.
  std::int64_t CodedPixels() const {
    return std::max(std::int64_t{Heif().image_handle_get_ispe_width(m_primary.get())} *
                        Heif().image_handle_get_ispe_height(m_primary.get()),
                    std::int64_t{m_canvas.width} * m_canvas.height);
  }

 private:
  Status CheckDeclaredSize() const {
    if (Status fits = CheckPictureSize(Width(), Height()); !fits) return fits;
    if (Status fits = CheckPictureSize(Heif().image_handle_get_ispe_width(m_primary.get()),
                                       Heif().image_handle_get_ispe_height(m_primary.get()));
        !fits)
      return fits;
    if (m_canvas.width == 0 && m_canvas.height == 0) return Status::Ok();
    return CheckPictureSize(m_canvas.width, m_canvas.height);
  }

  Status ReadStructure(const CPictureBytes& bytes) {
    const heif_error read =
        bytes.InMemory()
            ? Heif().context_read_from_memory_without_copy(m_context.get(), bytes.Memory().data(),
                                                           bytes.Memory().size(), nullptr)
            : Heif().context_read_from_reader(m_context.get(), &HeifSource::kReader, &m_source, nullptr);
    if (read.code != heif_error_Ok) return HeifFailure(read);
    heif_image_handle* handle = nullptr;
    if (heif_error error = Heif().context_get_primary_image_handle(m_context.get(), &handle);
        error.code != heif_error_Ok)
      return HeifFailure(error);
    m_primary.reset(handle);
    return Status::Ok();
  }

  std::optional<CHeifStructure> m_structure;
  HeifSource m_source;  // read from until the context is gone
  HeifContext m_context;
  HeifHandle m_primary;
  PictureSize m_canvas;
};

// One sample of `bits` bits to 8, rounded to nearest.
inline std::uint8_t ToEightBits(std::uint32_t sample, std::uint32_t max) {
  return static_cast<std::uint8_t>((std::min(sample, max) * 255 + max / 2) / max);
}

// Red, green, blue over `alpha` onto white, as blue, green, red.
inline void PlaceOntoWhite(const std::uint8_t (&rgb)[3], std::uint8_t alpha, bool premultiplied, std::uint8_t* dest) {
  for (int c = 0; c < 3; ++c) {
    const std::uint8_t value = rgb[2 - c];
    dest[c] = premultiplied ? static_cast<std::uint8_t>(std::min(255, value + 255 - alpha)) : BlendOntoWhite(value, alpha);
  }
}

// A decoded row of red, green, blue (and alpha) samples, of one byte or of
// two little-endian bytes, to blue, green, red onto white.
template <int kSampleBytes>
void PlaceRow(const std::uint8_t* source, std::int32_t width, int channels, std::uint32_t max, bool premultiplied,
              std::uint8_t* dest) {
  const auto sample = [&](int c) -> std::uint8_t {
    if constexpr (kSampleBytes == 1) return source[c];
    return ToEightBits(source[2 * c] | std::uint32_t{source[2 * c + 1]} << 8, max);
  };
  for (std::int32_t x = 0; x < width; ++x, source += kSampleBytes * channels, dest += 3) {
    const std::uint8_t rgb[3] = {sample(0), sample(1), sample(2)};
    if (channels == 4) {
      PlaceOntoWhite(rgb, sample(3), premultiplied, dest);
    } else {
      dest[0] = rgb[2];
      dest[1] = rgb[1];
      dest[2] = rgb[0];
    }
  }
}

// At most this many tiles are decoded at once, each holding its decoder's
// frames and planes: about 1.6 MB for a phone's 512 x 512 tile of 8 bits
// (measured), so that a 12-megapixel grid peaks near 40 MB on 16 threads.
constexpr unsigned kMaxTilesInFlight = 16;

// Decodes a tile's own file (CHeifGridPlan::TileFile) as libheif decodes
// a tile inside a grid: to planar RGB, with no options.
Status DecodeTile(const std::vector<std::uint8_t>& file, HeifImage& image) {
  const HeifContext context = NewContext();
  if (!context) return Status::OutOfMemory();
  heif_error error = Heif().context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
  if (error.code != heif_error_Ok) return HeifFailure(error);
  heif_image_handle* handle = nullptr;
  error = Heif().context_get_primary_image_handle(context.get(), &handle);
  if (error.code != heif_error_Ok) return HeifFailure(error);
  const HeifHandle held(handle);
  heif_image* decoded = nullptr;
  error = Heif().decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_444, nullptr);
  image.reset(decoded);
  if (DecodeStopRequested()) return DecodeStopped();
  return error.code == heif_error_Ok ? Status::Ok() : HeifFailure(error);
}

// The planes of a decoded tile as the grid's canvas takes them: red, green
// and blue, and the red plane of the alpha tile as the alpha. A tile that
// decodes larger than its place is cut to it, as libheif, pasting the
// tiles in turn, lets the later tiles cover what reaches into theirs; one
// that leaves part of its place on the canvas uncovered is refused, where
// libheif would leave what its memory held.
class CTileSamples {
 public:
  Status Read(const heif_image* colour, const heif_image* alpha, PictureSize size, int bits) {
    const heif_channel kChannels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
    for (int c = 0; c < 3; ++c)
      if (Status read = ReadPlane(colour, kChannels[c], size, c); !read) return read;
    if (m_bits[0] != bits) return Status::Corrupt("HEIF tile of another depth than its grid");
    if (alpha) return ReadPlane(alpha, heif_channel_R, size, 3);
    return Status::Ok();
  }
  bool HasAlpha() const { return m_planes[3] != nullptr; }

  std::uint8_t At(int c, std::int32_t x, std::int32_t y) const {
    const std::uint8_t* row = m_planes[c] + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_strides[c]);
    if (m_bits[c] == 8) return row[x];
    std::uint16_t sample;
    std::memcpy(&sample, row + 2 * static_cast<std::size_t>(x), 2);
    return ToEightBits(sample, (1u << m_bits[c]) - 1);
  }

 private:
  Status ReadPlane(const heif_image* image, heif_channel channel, PictureSize size, int c) {
    if (Heif().image_get_width(image, channel) < size.width || Heif().image_get_height(image, channel) < size.height)
      return Status::Corrupt("HEIF tile smaller than its place in the grid");
    m_planes[c] = Heif().image_get_plane_readonly(image, channel, &m_strides[c]);
    m_bits[c] = Heif().image_get_bits_per_pixel_range(image, channel);
    if (!m_planes[c] || m_bits[c] < 8 || m_bits[c] > 16) return Status::Corrupt("HEIF tile without colour samples");
    return Status::Ok();
  }

  const std::uint8_t* m_planes[4] = {};
  int m_strides[4] = {};
  int m_bits[4] = {};
};

// Decodes the tiles of a grid and puts each upright into the sink, only
// the part the sink needs; tiles the sink needs nothing of are not
// decoded. Paint runs on several threads at once: the sink is given one
// row at a time.
class CGridPainter {
 public:
  CGridPainter(const CHeifGridPlan& plan, int bits, bool premultiplied, CPictureSink& sink)
      : m_plan(plan), m_bits(bits), m_premultiplied(premultiplied), m_sink(sink), m_needed(sink.NeededArea()) {}

  Status Paint(const CHeifGridPlan::Tile& tile) {
    const PixelRect part = NeededPart(tile);
    if (part.width <= 0 || part.height <= 0) return Status::Ok();
    const CCodecThreads oneThread(1);  // the tiles are the parallel work
    HeifImage colour, alpha;
    if (Status decoded = DecodeTile(m_plan.TileFile(tile.item), colour); !decoded) return decoded;
    if (tile.alphaItem != 0)
      if (Status decoded = DecodeTile(m_plan.TileFile(tile.alphaItem), alpha); !decoded) return decoded;
    CTileSamples samples;
    if (Status read = samples.Read(colour.get(), alpha.get(), PlaceOnCanvas(tile), m_bits); !read) return read;
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(part.width));
    const CUprightMap::Point step = m_plan.Map().CanvasStepRight();
    for (std::int32_t y = part.y; y < part.y + part.height; ++y) {
      const CUprightMap::Point start = m_plan.Map().CanvasAt(part.x, y);
      std::int32_t tx = start.x - tile.left, ty = start.y - tile.top;
      for (std::uint8_t* dest = row.data(); dest != row.data() + row.size(); dest += 3, tx += step.x, ty += step.y) {
        const std::uint8_t rgb[3] = {samples.At(0, tx, ty), samples.At(1, tx, ty), samples.At(2, tx, ty)};
        PlaceOntoWhite(rgb, samples.HasAlpha() ? samples.At(3, tx, ty) : 255, m_premultiplied, dest);
      }
      const std::lock_guard<std::mutex> lock(m_sinkMutex);
      m_sink.PutPixels(m_sink.Height() - 1 - y, part.x, part.width, 1, row.data());
    }
    return Status::Ok();
  }

 private:
  // The part of the upright picture that the tile's pixels on the canvas
  // land on and the sink needs.
  PixelRect NeededPart(const CHeifGridPlan::Tile& tile) const {
    const PictureSize place = PlaceOnCanvas(tile);
    if (place.width <= 0 || place.height <= 0) return {};
    const PixelRect upright = m_plan.Map().UprightPart({tile.left, tile.top, place.width, place.height});
    const std::int32_t left = std::max(upright.x, m_needed.x), top = std::max(upright.y, m_needed.y);
    const std::int32_t right = std::min(upright.x + upright.width, m_needed.x + m_needed.width);
    const std::int32_t bottom = std::min(upright.y + upright.height, m_needed.y + m_needed.height);
    if (left >= right || top >= bottom) return {};
    return {left, top, right - left, bottom - top};
  }

  // The tile's place cut to the canvas: its size, or less at the edges.
  PictureSize PlaceOnCanvas(const CHeifGridPlan::Tile& tile) const {
    const PictureSize canvas = m_plan.Canvas(), size = m_plan.TileSize();
    return {std::min(size.width, canvas.width - tile.left), std::min(size.height, canvas.height - tile.top)};
  }

  const CHeifGridPlan& m_plan;
  int m_bits;
  bool m_premultiplied;
  CPictureSink& m_sink;
  PixelRect m_needed;
  std::mutex m_sinkMutex;
};

class CHeifDecoder final : public CPictureDecoder {
 public:
  explicit CHeifDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    CQuietLibraries quiet;
    CHeifFile file;
    if (Status opened = file.Open(m_bytes); !opened) return opened;
    DescribeColor(file.Primary());
    const std::optional<CHeifGridPlan> plan = TilePlan(file);
    m_workingBytes = DecodeNeed(file, plan);
    // libheif 1.15 reads a file whole into its boxes as it parses them,
    // the coded images among them, to decode it whole.
    if (!plan && !m_bytes.InMemory()) m_workingBytes += m_bytes.Size();
    return PictureSize{file.Width(), file.Height()};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  // libheif decodes the whole picture or nothing: it is decoded whole
  // (counted in WorkingBytes), and its rows are converted one at a time
  // as they are put.
  Status Draw(CPictureSink& sink) override {
    CQuietLibraries quiet;
    CHeifFile file;
    if (Status opened = file.Open(m_bytes); !opened) return opened;
    if (file.Width() != sink.Width() || file.Height() != sink.Height())
      return Status::Corrupt("HEIF image differs from its header");
    const heif_image_handle* handle = file.Primary();
    const int bits = SampleBits(handle);
    const bool alpha = HasAlpha(handle);
    const std::optional<CHeifGridPlan> plan = TilePlan(file);
    if (Status fits = CheckWorkingMemory(DecodeNeed(file, plan), sink); !fits) return fits;

    const heif_chroma chroma = bits == 8 ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                                         : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(Heif().decoding_options_alloc());
    if (!options) return Status::OutOfMemory();
    options->convert_hdr_to_8bit = 0;  // libheif's own conversion drops the low bits instead of rounding
    if (plan)
      return DrawTiles(*plan, bits, Heif().image_handle_is_premultiplied_alpha(handle) != 0, WorkingBytesBeside(sink), sink);
    CWorkerLease lease;
    HeifImage picture;
    if (Status decoded = file.Decode(lease, chroma, *options, picture); !decoded) return decoded;
    return Put(picture.get(), alpha, Heif().image_handle_is_premultiplied_alpha(handle) != 0, sink);
  }

 private:
  static int SampleBits(const heif_image_handle* handle) {
    return std::max(8, Heif().image_handle_get_luma_bits_per_pixel(handle));
  }
  static bool HasAlpha(const heif_image_handle* handle) { return Heif().image_handle_has_alpha_channel(handle) != 0; }

  // The embedded ICC profile ("colr" of type "prof" or "rICC") and the
  // H.273 description ("colr" of type "nclx"), both when the file has them:
  // the profile takes precedence. The samples are always drawn as RGB.
  void DescribeColor(const heif_image_handle* handle) {
    if (const std::size_t size = Heif().image_handle_get_raw_color_profile_size(handle);
        size > 0 && size <= kMaxIccProfileBytes) {
      std::vector<std::uint8_t> profile(size);
      if (Heif().image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
        SetIccProfile(profile, ColorSamples::kRgb);
    }
    // libheif hands out the description it made even when it then says
    // the box holds values it does not know; it is freed either way.
    heif_color_profile_nclx* nclx = nullptr;
    const bool described = Heif().image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
    if (described && nclx)
      SetNclxColor({static_cast<std::uint16_t>(nclx->color_primaries),
                     static_cast<std::uint16_t>(nclx->transfer_characteristics),
                     static_cast<std::uint16_t>(nclx->matrix_coefficients), nclx->full_range_flag != 0});
    Heif().nclx_color_profile_free(nclx);
  }

  // A grid laid out as phones lay it out, to be decoded tile by tile; the
  // plan refers to `file`'s structure.
  static std::optional<CHeifGridPlan> TilePlan(const CHeifFile& file) {
    std::optional<CHeifGridPlan> plan = CHeifGridPlan::Make(file.Structure(), SampleBits(file.Primary()));
    if (!plan) return std::nullopt;
    const PictureSize upright = plan->Map().Upright();
    if (upright.width != file.Width() || upright.height != file.Height() || plan->HasAlpha() != HasAlpha(file.Primary()))
      return std::nullopt;
    return plan;
  }

  // libheif holds the decoder's frames and planes (about five samples a
  // pixel: 100 MB beside a 12-megapixel picture, measured) and the
  // interleaved output at once; all of it must fit beside the picture.
  static std::uint64_t NeededBytes(std::int64_t pixels, int bits, bool alpha) {
    const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
    const std::uint64_t samples = 5 + (alpha ? 4 : 3);
    return static_cast<std::uint64_t>(pixels) * sampleBytes * samples;
  }
  // A tile in flight holds its decoder's frames and planes and its planar
  // RGB, and its alpha tile's the same; libheif's copy of the tile's own
  // file besides, under a byte a pixel in any tile a phone writes.
  static std::uint64_t TileBytes(const CHeifGridPlan& plan, int bits) {
    const PictureSize size = plan.TileSize();
    const std::int64_t pixels = std::int64_t{size.width} * size.height;
    return NeededBytes(pixels, bits, false) * (plan.HasAlpha() ? 2 : 1) + static_cast<std::uint64_t>(pixels);
  }
  // The working memory of decoding `file`: the most tiles in flight of a
  // grid decoded tile by tile (`plan`), or libheif's whole decode.
  static std::uint64_t DecodeNeed(const CHeifFile& file, const std::optional<CHeifGridPlan>& plan) {
    const int bits = SampleBits(file.Primary());
    if (plan) return TileBytes(*plan, bits) * std::min<std::size_t>(kMaxTilesInFlight, plan->Tiles().size());
    return NeededBytes(file.CodedPixels(), bits, HasAlpha(file.Primary()));
  }
  Status CheckWorkingMemory(std::uint64_t needed, const CPictureSink& sink) const {
    const std::size_t available = WorkingBytesBeside(sink);
    if (needed <= available) return Status::Ok();
    return Status::Unsupported("HEIF needing more than " + std::to_string(available >> 20) +
                              " MB of working memory beside its picture");
  }

  // As many tiles in flight as the memory beside the picture holds, up to
  // the lease's workers and the calling thread; a tile's failure is the
  // decode's, the first tile's in the grid's order when several fail.
  static Status DrawTiles(const CHeifGridPlan& plan, int bits, bool premultiplied, std::size_t available,
                          CPictureSink& sink) {
    const std::uint64_t fitting = std::max<std::uint64_t>(1, available / std::max<std::uint64_t>(TileBytes(plan, bits), 1));
    CWorkerLease lease(static_cast<unsigned>(std::min<std::uint64_t>(kMaxTilesInFlight, fitting)) - 1);
    CWorkerCrew crew(lease);
    CGridPainter painter(plan, bits, premultiplied, sink);
    const std::vector<CHeifGridPlan::Tile>& tiles = plan.Tiles();
    std::vector<Status> outcomes(tiles.size(), Status::Ok());
    std::atomic<std::uint32_t> firstFailure{UINT32_MAX};
    const bool ran = crew.Run(0, static_cast<std::uint32_t>(tiles.size()), [&](std::uint32_t index, unsigned) {
      if (index > firstFailure.load()) return;  // a tile before it failed
      try {
        outcomes[index] = painter.Paint(tiles[index]);
      } catch (const std::bad_alloc&) {
        outcomes[index] = Status::OutOfMemory();
      }
      if (outcomes[index]) return;
      for (std::uint32_t seen = firstFailure.load(); index < seen && !firstFailure.compare_exchange_weak(seen, index);) {
      }
    });
    if (!ran || DecodeStopRequested()) return DecodeStopped();
    return firstFailure.load() == UINT32_MAX ? Status::Ok() : outcomes[firstFailure.load()];
  }

  static Status Put(const heif_image* picture, bool alpha, bool premultiplied, CPictureSink& sink) {
    if (Heif().image_get_width(picture, heif_channel_interleaved) != sink.Width() ||
        Heif().image_get_height(picture, heif_channel_interleaved) != sink.Height())
      return Status::Corrupt("HEIF coded image differs from its declared size");
    int stride = 0;
    const std::uint8_t* plane = Heif().image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
    const int bits = Heif().image_get_bits_per_pixel_range(picture, heif_channel_interleaved);
    if (!plane || bits < 8 || bits > 16) return Status::Corrupt("HEIF image without colour samples");
    const int channels = alpha ? 4 : 3;
    const std::uint32_t max = (1u << bits) - 1;
    CMemoryBlock row;
    if (!row.Allocate(3 * static_cast<std::size_t>(sink.Width()))) return Status::OutOfMemory();
    for (std::int32_t top = 0; top < sink.Height(); ++top) {
      const std::uint8_t* source = plane + static_cast<std::size_t>(top) * static_cast<std::size_t>(stride);
      const std::int32_t y = sink.Height() - 1 - top;
      std::uint8_t* dest = sink.RowMemory(y);
      if (!dest) dest = row.Data();
      if (bits == 8) PlaceRow<1>(source, sink.Width(), channels, max, premultiplied, dest);
      else PlaceRow<2>(source, sink.Width(), channels, max, premultiplied, dest);
      sink.PutRow(y, dest);
    }
    return Status::Ok();
  }

  CPictureBytes m_bytes;
  std::uint64_t m_workingBytes = 0;
};

}  // namespace

namespace {

// A HEIF file libheif knows, by its "ftyp" box.
bool LooksLikeHeif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignatureSize || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  // Without libheif the file is taken as HEIF all the same, so that
  // decoding it says which library is missing.
  if (!LoadHeif()) return true;
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 4096));
  const heif_filetype_result kind = Heif().check_filetype(bytes.data(), length);
  return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

// Whether the major or a compatible brand of the "ftyp" box is AV1's.
bool HasAv1Brand(std::span<const std::uint8_t> bytes) {
  const std::size_t boxSize = std::size_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  const std::size_t end = std::min(bytes.size(), boxSize);
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // major brand, minor version, compatible brands
    if (std::memcmp(bytes.data() + at, "avif", 4) == 0 || std::memcmp(bytes.data() + at, "avis", 4) == 0) return true;
  return false;
}


bool LooksLikeHeic(std::span<const std::uint8_t> bytes) { return LooksLikeHeif(bytes) && !HasAv1Brand(bytes); }
bool LooksLikeAvif(std::span<const std::uint8_t> bytes) { return LooksLikeHeif(bytes) && HasAv1Brand(bytes); }

std::string HeifLibraryVersion() {
  if (Status loaded = LoadHeif(); !loaded) return "libheif (" + loaded.reason() + ")";
  return std::string("libheif ") + Heif().get_version();
}

std::unique_ptr<CPictureDecoder> MakeHeifDecoder(const CPictureBytes& bytes) { return std::make_unique<CHeifDecoder>(bytes); }

constexpr std::string_view kHeicExtensions[] = {"heic", "heif", "hif"};
constexpr std::string_view kHeicMimeTypes[] = {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"};
constexpr std::string_view kAvifExtensions[] = {"avif"};
constexpr std::string_view kAvifMimeTypes[] = {"image/avif"};

}  // namespace

// libde265 leaves what it cannot decode of a damaged HEIC as its memory held;
// an AVIF goes through the same libheif.
extern constinit const PictureFormat kHeicFormat{
    .name = "HEIC", .key = "heic", .filterTitle = "HEIC File", .extensions = kHeicExtensions,
    .mimeTypes = kHeicMimeTypes, .looksLike = LooksLikeHeic, .makeDecoder = MakeHeifDecoder,
    .libraryVersion = HeifLibraryVersion, .drawsDamageAlike = false};
extern constinit const PictureFormat kAvifFormat{
    .name = "AVIF", .key = "avif", .filterTitle = "AVIF File", .extensions = kAvifExtensions,
    .mimeTypes = kAvifMimeTypes, .looksLike = LooksLikeAvif, .makeDecoder = MakeHeifDecoder,
    .libraryVersion = HeifLibraryVersion, .drawsDamageAlike = false};

}  // namespace tavrel
