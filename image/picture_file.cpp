#include "image/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/decoders/format_table.h"
#include "image/decoders/unread_formats.h"

namespace tavrel {

namespace {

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

// What a pipe, a FIFO or a terminal open at `fd` gives until it ends. It
// has no size to allocate for, so the bytes are gathered in chunks as they
// come, up to the same limit as a file, and joined at the end, each chunk
// given back as it is copied: the memory held stays near the bytes read.
Result<std::vector<std::uint8_t>> ReadStream(int fd) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  try {
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t total = 0;
    for (;;) {
      if (total > kMaxPictureFileBytes)
        return Status::TooLarge("file too large: more bytes than the limit of " +
                                std::to_string(kMaxPictureFileBytes));
      std::vector<std::uint8_t>& chunk = chunks.emplace_back(kChunk);
      const Result<std::size_t> got = ReadFully(fd, chunk.data(), kChunk);
      if (!got) return got.status();
      chunk.resize(*got);
      if (*got == 0) break;
      total += *got;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (std::vector<std::uint8_t>& chunk : chunks) {
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      std::vector<std::uint8_t>().swap(chunk);
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
}

// Enough of a file's start for every format's signature, and for the
// names of the formats not read.
constexpr std::size_t kSignatureBytes = 4096;

}  // namespace

CPictureFile::CPictureFile(CPictureFile&&) noexcept = default;
CPictureFile& CPictureFile::operator=(CPictureFile&&) noexcept = default;
CPictureFile::~CPictureFile() = default;

Result<CPictureFile> CPictureFile::Recognise(CPictureFile picture) {
  Result<PictureSize> size = picture.m_decoder->ReadHeader();
  if (!size) return size.status();
  picture.m_size = *size;
  picture.m_colour = CColourConversion::Plan(picture.m_decoder->Colour());
  return picture;
}

Result<CPictureFile> DecodePictureFile(const std::string& path) {
  CFileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return OpenFailure(errno);
  struct stat status;
  if (fstat(fd.Get(), &status) != 0) return Status::SystemError(errno);
  if (S_ISDIR(status.st_mode)) return Status::SystemError(EISDIR);
  if (!S_ISREG(status.st_mode)) {
    Result<std::vector<std::uint8_t>> bytes = ReadStream(fd.Get());
    if (!bytes) return bytes.status();
    return DecodePictureBytes(std::move(*bytes));
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > kMaxPictureFileBytes)
    return Status::TooLarge("file too large: " + std::to_string(size) + " bytes (the limit is " +
                            std::to_string(kMaxPictureFileBytes) + ")");
  std::uint8_t start[kSignatureBytes];
  const Result<std::size_t> read = ReadFully(fd.Get(), start, sizeof start, 0);
  if (!read) return read.status();
  const std::span<const std::uint8_t> signature(start, *read);
  const PictureFormat* format = RecognisedFormat(signature);
  if (!format) return RefuseUnrecognised(signature);
  CPictureFile picture;
  picture.m_file.reset(new (std::nothrow) CFileBytes(fd.Release(), size));
  if (!picture.m_file) return Status::OutOfMemory();
  picture.m_decoder = format->makeDecoder(CPictureBytes(*picture.m_file));
  return CPictureFile::Recognise(std::move(picture));
}

Result<CPictureFile> DecodePictureBytes(std::vector<std::uint8_t> bytes) {
  CPictureFile picture;
  picture.m_memory = std::move(bytes);
  picture.m_decoder = MakePictureDecoder(picture.m_memory);
  if (!picture.m_decoder) return RefuseUnrecognised(picture.m_memory);
  return CPictureFile::Recognise(std::move(picture));
}

std::uint64_t CPictureFile::MemoryNeed(bool intoImage) const {
  const std::uint64_t rowBytes = (3 * static_cast<std::uint64_t>(m_size.width) + 3) / 4 * 4;
  const std::uint64_t imageBytes = intoImage ? rowBytes * static_cast<std::uint64_t>(m_size.height) : 0;
  return m_memory.size() + imageBytes + m_decoder->WorkingBytes();
}

Status CPictureFile::Draw(CPictureSink& sink) {
  if (sink.Width() != m_size.width || sink.Height() != m_size.height)
    return Status::Failure("the sink does not take the picture's size");
  m_decoder->SetColourConversion(&m_colour);
  Status drawn = m_decoder->Draw(sink);
  m_decoder->SetColourConversion(nullptr);
  return drawn;
}

Status CPictureFile::RenderToImage(CPixelImage& image) {
  if (!image.Create(m_size.width, m_size.height))
    return Status::OutOfMemory("out of memory for a " + std::to_string(m_size.width) + " x " +
                               std::to_string(m_size.height) + " pixel picture");
  CImageSink sink(image);
  return Draw(sink);
}

}  // namespace tavrel
