#include "image/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/decoded_picture.h"
#include "image/decoders/format_table.h"
#include "image/file_bytes.h"

namespace tavrel {

namespace {

constexpr std::int64_t kHimetricPerInch = 2540;

// value * numerator / denominator with a 64-bit product, rounded to nearest
// with halves away from zero; -1 when the result leaves the 32-bit range.
std::int32_t ScaleRounded(std::int32_t value, std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t product = std::int64_t{value} * numerator;
  const std::int64_t magnitude = ((product < 0 ? -product : product) + denominator / 2) / denominator;
  const std::int64_t result = product < 0 ? -magnitude : magnitude;
  if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
    return -1;
  return static_cast<std::int32_t>(result);
}

// Closes a descriptor when it goes out of scope.
class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd) : m_fd(fd) {}
  ~CFileDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  int Get() const { return m_fd; }
  // Hands the descriptor over; it is no longer closed here.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

Status OpenFailure(int error) {
  return error == ENOENT || error == ENOTDIR ? Status::SystemError(error, Status::SystemError(ENOENT).reason()) : Status::SystemError(error);
}

// The whole regular file open at `fd`, of `size` bytes, in a block of that
// size, and how many bytes were read. The block is not cleared first:
// clearing and then overwriting a photo's megabytes costs more than
// reading them.
Status ReadRegularFile(int fd, std::uint64_t size, std::unique_ptr<CMemoryBlock>& block, std::size_t& length) {
  if (size > kMaxPictureFileBytes)
    return Status::TooLarge("file too large: " + std::to_string(size) + " bytes (the limit is " +
                            std::to_string(kMaxPictureFileBytes) + ")");
  block.reset(new (std::nothrow) CMemoryBlock);
  if (!block || !block->Allocate(static_cast<std::size_t>(size))) return Status::OutOfMemory();
  // A file that shrinks while it is read ends where the reading stops.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, block->Data() + done, static_cast<std::size_t>(size) - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::SystemError(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  length = done;
  return Status::Ok();
}

// What a pipe, a FIFO or a terminal open at `fd` gives until it ends. It
// has no size to allocate for, so the bytes are gathered in chunks as they
// come, up to the same limit as a file, and joined at the end, each chunk
// given back as it is copied: the memory held stays near the bytes read.
Status ReadStream(int fd, std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  try {
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t total = 0;
    for (;;) {
      if (total > kMaxPictureFileBytes)
        return Status::TooLarge("file too large: more bytes than the limit of " +
                                std::to_string(kMaxPictureFileBytes));
      if (chunks.empty() || chunks.back().size() == kChunk) chunks.emplace_back().reserve(kChunk);
      std::vector<std::uint8_t>& chunk = chunks.back();
      const std::size_t used = chunk.size();
      chunk.resize(kChunk);
      const ssize_t got = read(fd, chunk.data() + used, kChunk - used);
      chunk.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Status::SystemError(errno);
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    bytes.clear();
    bytes.reserve(total);
    for (std::vector<std::uint8_t>& chunk : chunks) {
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      std::vector<std::uint8_t>().swap(chunk);
    }
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
}

// A picture's header is read first from the file's start, this long, so
// that a file that is no picture, or whose picture its size alone rules
// out, is refused without reading the rest of it.
constexpr std::size_t kHeaderPrefixBytes = std::size_t{1} << 20;

// The refusal of the picture at the start of the regular file at `fd`
// (read from offset 0, the offset left alone) when the header there says
// enough: kNotAPicture, or kTooLarge or kEmpty for the size it states. Any
// other outcome, a header that needs more bytes among them, is Ok: the
// whole file decides.
Status RefusalFromPrefix(int fd, std::uint64_t size) {
  if (size <= kHeaderPrefixBytes || size > kMaxPictureFileBytes) return Status::Ok();
  std::vector<std::uint8_t> prefix(kHeaderPrefixBytes);
  std::size_t done = 0;
  while (done < prefix.size()) {
    const ssize_t got = pread(fd, prefix.data() + done, prefix.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  prefix.resize(done);
  std::unique_ptr<CDecodedPicture> probe;
  Status header = CDecodedPicture::Recognise(std::move(prefix), probe);
  const StatusKind kind = header.kind();
  if (kind == StatusKind::kNotAPicture || kind == StatusKind::kTooLarge || kind == StatusKind::kEmpty) return header;
  return Status::Ok();
}

// Enough of a file's start for every format's signature.
constexpr std::size_t kSignatureBytes = 4096;

// The decoder that reads the regular file open at `fd` in pieces, when its
// format has one; then `file` holds the file and owns the descriptor.
std::unique_ptr<CPictureDecoder> FileDecoderFor(CFileDescriptor& fd, std::uint64_t size, std::unique_ptr<CFileBytes>& file) {
  std::uint8_t start[kSignatureBytes];
  std::size_t done = 0;
  while (done < sizeof start) {
    const ssize_t got = pread(fd.Get(), start + done, sizeof start - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  const PictureFormat* format = RecognisedFormat({start, done});
  if (!format) return nullptr;
  file = std::make_unique<CFileBytes>(fd.Release(), size);
  return format->makeDecoder(CPictureBytes(*file));
}

}  // namespace

std::int32_t HimetricToPixels(std::int32_t value) { return ScaleRounded(value, kScreenDensity, kHimetricPerInch); }
std::int32_t PixelsToHimetric(std::int32_t value) { return ScaleRounded(value, kHimetricPerInch, kScreenDensity); }

Status DecodePictureFile(const std::string& path, std::unique_ptr<CDecodedPicture>& picture) {
  picture.reset();
  CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return OpenFailure(errno);
  struct stat status;
  if (fstat(file.Get(), &status) != 0) return Status::SystemError(errno);
  if (S_ISDIR(status.st_mode)) return Status::SystemError(EISDIR);
  if (!S_ISREG(status.st_mode)) {
    std::vector<std::uint8_t> bytes;
    if (Status read = ReadStream(file.Get(), bytes); !read) return read;
    return CDecodedPicture::Recognise(std::move(bytes), picture);
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size <= kMaxPictureFileBytes) {
    std::unique_ptr<CFileBytes> bytes;
    if (std::unique_ptr<CPictureDecoder> decoder = FileDecoderFor(file, size, bytes))
      return CDecodedPicture::Recognise(std::move(bytes), std::move(decoder), picture);
  }
  if (Status refused = RefusalFromPrefix(file.Get(), size); !refused) return refused;
  std::unique_ptr<CMemoryBlock> block;
  std::size_t length = 0;
  if (Status read = ReadRegularFile(file.Get(), static_cast<std::uint64_t>(status.st_size), block, length); !read)
    return read;
  return CDecodedPicture::Recognise(std::move(block), length, picture);
}

Status DecodePictureBytes(std::vector<std::uint8_t> bytes, std::unique_ptr<CDecodedPicture>& picture) {
  return CDecodedPicture::Recognise(std::move(bytes), picture);
}

CPictureFile::CPictureFile() = default;
CPictureFile::~CPictureFile() = default;

Status CPictureFile::Load(const std::string& path) {
  std::unique_ptr<CDecodedPicture> picture;
  Status loaded = DecodePictureFile(path, picture);
  return Adopt(std::move(loaded), std::move(picture));
}

Status CPictureFile::LoadBytes(std::vector<std::uint8_t> bytes) {
  std::unique_ptr<CDecodedPicture> picture;
  Status loaded = DecodePictureBytes(std::move(bytes), picture);
  return Adopt(std::move(loaded), std::move(picture));
}

Status CPictureFile::Adopt(Status loaded, std::unique_ptr<CDecodedPicture> picture) {
  if (!loaded) return loaded;
  // The extents are what the picture reports; the pixel size comes back
  // from them, exactly, for every size up to the limits.
  m_extentWidth = PixelsToHimetric(picture->PixelWidth());
  m_extentHeight = PixelsToHimetric(picture->PixelHeight());
  m_pixelWidth = HimetricToPixels(m_extentWidth);
  m_pixelHeight = HimetricToPixels(m_extentHeight);
  m_picture = std::move(picture);
  return Status::Ok();
}

std::uint64_t CPictureFile::MemoryNeed(bool intoImage) const {
  return m_picture ? m_picture->MemoryNeed(intoImage) : 0;
}

Status CPictureFile::RenderToSink(CPictureSink& sink) {
  if (!m_picture) return Status::Failure("no picture loaded");
  return m_picture->Draw(sink);
}

void CPictureFile::ConvertToSrgb(CPixelImage& image) const {
  if (m_picture) m_picture->ConvertToSrgb(image);
}

std::string CPictureFile::ColourWarning() const { return m_picture ? m_picture->ColourWarning() : std::string(); }

Status CPictureFile::Render(CPixelImage& image, const PixelRect& dest, const PixelRect& source) {
  return Draw(image, dest, source, nullptr);
}

Status CPictureFile::Draw(CPixelImage& image, const PixelRect& dest, const PixelRect& source,
                          CRowsDrawnListener* listener) {
  if (!m_picture) return Status::Failure("no picture loaded");
  const PixelRect whole{0, 0, m_pixelWidth, m_pixelHeight};
  auto isWhole = [&](const PixelRect& r) {
    return r.x == whole.x && r.y == whole.y && r.width == whole.width && r.height == whole.height;
  };
  if (!isWhole(dest) || !isWhole(source))
    return Status::Failure("only the whole picture at its natural size can be drawn");
  return m_picture->Draw(image, listener);
}

Status CPictureFile::RenderToImage(CPixelImage& image, CRowsDrawnListener* listener) {
  if (!m_picture) return Status::Failure("no picture loaded");
  if (!image.Create(m_pixelWidth, m_pixelHeight))
    return Status::OutOfMemory("out of memory for a " + std::to_string(m_pixelWidth) + " x " +
                               std::to_string(m_pixelHeight) + " pixel picture");
  const PixelRect whole{0, 0, m_pixelWidth, m_pixelHeight};
  return Draw(image, whole, whole, listener);
}

}  // namespace tavrel
