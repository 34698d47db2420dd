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

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "image/decode_stop.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/heif_codecs.h"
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
    const CHeifStructure structure = CHeifStructure::Read(bytes);
    if (Status fits = structure.Check(); !fits) return fits;
    m_canvas = structure.LargestCanvas();
    m_context.reset(Heif().context_alloc());
    if (!m_context) return Status::OutOfMemory();
    // Our own limits are checked from the declared size; libheif's smaller
    // default would refuse pictures the other formats may have. It refuses
    // a side as large as its limit, so the limit is one more than ours.
    Heif().context_set_maximum_image_size_limit(m_context.get(), static_cast<int>(kMaxPictureSide + 1));
    UseOwnHeifCodecs(m_context.get());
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

  HeifSource m_source;  // read from until the context is gone
  HeifContext m_context;
  HeifHandle m_primary;
  PictureSize m_canvas;
};

// One sample of `bits` bits to 8, rounded to nearest.
inline std::uint8_t ToEightBits(std::uint32_t sample, std::uint32_t max) {
  return static_cast<std::uint8_t>((std::min(sample, max) * 255 + max / 2) / max);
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
    std::uint8_t rgb[3] = {sample(0), sample(1), sample(2)};
    if (channels == 4) {
      const std::uint8_t alpha = sample(3);
      for (std::uint8_t& value : rgb)
        value = premultiplied ? static_cast<std::uint8_t>(std::min(255, value + 255 - alpha)) : BlendOntoWhite(value, alpha);
    }
    dest[0] = rgb[2];
    dest[1] = rgb[1];
    dest[2] = rgb[0];
  }
}

class CHeifDecoder final : public CPictureDecoder {
 public:
  explicit CHeifDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    CQuietLibraries quiet;
    CHeifFile file;
    if (Status opened = file.Open(m_bytes); !opened) return opened;
    DescribeColor(file.Primary());
    m_workingBytes = NeededBytes(file.CodedPixels(), SampleBits(file.Primary()), HasAlpha(file.Primary()));
    // libheif 1.15 reads a file whole into its boxes as it parses them,
    // the coded images among them.
    if (!m_bytes.InMemory()) m_workingBytes += m_bytes.Size();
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
    if (Status fits = CheckWorkingMemory(file.CodedPixels(), bits, alpha, sink); !fits) return fits;

    const heif_chroma chroma = bits == 8 ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                                         : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(Heif().decoding_options_alloc());
    if (!options) return Status::OutOfMemory();
    options->convert_hdr_to_8bit = 0;  // libheif's own conversion drops the low bits instead of rounding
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

  // libheif holds the decoder's frames and planes (about five samples a
  // pixel: 100 MB beside a 12-megapixel picture, measured) and the
  // interleaved output at once; all of it must fit beside the picture.
  static std::uint64_t NeededBytes(std::int64_t codedPixels, int bits, bool alpha) {
    const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
    const std::uint64_t samples = 5 + (alpha ? 4 : 3);
    return static_cast<std::uint64_t>(codedPixels) * sampleBytes * samples;
  }
  Status CheckWorkingMemory(std::int64_t codedPixels, int bits, bool alpha, const CPictureSink& sink) const {
    const std::size_t available = WorkingBytesBeside(sink);
    if (NeededBytes(codedPixels, bits, alpha) <= available) return Status::Ok();
    return Status::Unsupported("HEIF needing more than " + std::to_string(available >> 20) +
                              " MB of working memory beside its picture");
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
