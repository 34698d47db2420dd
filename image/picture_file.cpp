#include "image/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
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

}  // namespace

// The bytes of a pipe, read into memory that grows where it stands: the
// kernel moves its pages rather than copying them (mremap), so that n
// bytes never take 2n on the way, and all of it goes back to the system
// with the object.
class CStreamBytes {
 public:
  CStreamBytes() = default;
  ~CStreamBytes() {
    if (m_data) munmap(m_data, m_capacity);
  }
  CStreamBytes(const CStreamBytes&) = delete;
  CStreamBytes& operator=(const CStreamBytes&) = delete;

  std::span<const std::uint8_t> Bytes() const { return {m_data, m_size}; }

  // Reads what `fd` gives until it ends, a piece at a time, each claimed
  // first; kTooLarge beyond kMaxPictureFileBytes.
  Status ReadAll(int fd, const MemoryClaim& claim) {
    for (;;) {
      if (m_size > kMaxPictureFileBytes)
        return Status::TooLarge("file too large: more bytes than the limit of " + std::to_string(kMaxPictureFileBytes));
      if (claim)
        if (Status claimed = claim(m_size + kPiece); !claimed) return claimed;
      if (!Fit(m_size + kPiece)) return Status::OutOfMemory();
      const Result<std::size_t> got = ReadFully(fd, m_data + m_size, kPiece);
      if (!got) return got.status();
      if (*got == 0) return Status::Ok();
      m_size += *got;
    }
  }

 private:
  // What a pipe gives is read this much at a time, and claimed so.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // Room for `bytes`: the mapping doubles as it fills; the pages not yet
  // read into take no memory.
  bool Fit(std::size_t bytes) {
    if (bytes <= m_capacity) return true;
    const std::size_t capacity = std::max(bytes, 2 * m_capacity);
    void* data = m_data ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return false;
    m_data = static_cast<std::uint8_t*>(data);
    m_capacity = capacity;
    return true;
  }

  std::uint8_t* m_data = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_size = 0;
};

namespace {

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
  picture.m_color = CColorConversion::Plan(picture.m_decoder->Color());
  return picture;
}

Result<CPictureFile> DecodePictureFile(const std::string& path, const MemoryClaim& claim) {
  CFileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return OpenFailure(errno);
  struct stat status;
  if (fstat(fd.Get(), &status) != 0) return Status::SystemError(errno);
  if (S_ISDIR(status.st_mode)) return Status::SystemError(EISDIR);
  if (!S_ISREG(status.st_mode)) {
    CPictureFile picture;
    picture.m_stream.reset(new (std::nothrow) CStreamBytes);
    if (!picture.m_stream) return Status::OutOfMemory();
    if (Status read = picture.m_stream->ReadAll(fd.Get(), claim); !read) return read;
    const std::span<const std::uint8_t> bytes = picture.m_stream->Bytes();
    picture.m_decoder = MakePictureDecoder(bytes);
    if (!picture.m_decoder) return RefuseUnrecognised(bytes);
    return CPictureFile::Recognise(std::move(picture));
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

std::uint64_t CPictureFile::HeldBytes() const { return m_memory.size() + (m_stream ? m_stream->Bytes().size() : 0); }

std::uint64_t CPictureFile::MemoryNeed(bool intoImage) const {
  const std::uint64_t rowBytes = (3 * static_cast<std::uint64_t>(m_size.width) + 3) / 4 * 4;
  const std::uint64_t imageBytes = intoImage ? rowBytes * static_cast<std::uint64_t>(m_size.height) : 0;
  return HeldBytes() + imageBytes + m_decoder->WorkingBytes();
}

void CPictureFile::SetMemoryLimit(std::uint64_t bytes, bool intoImage) {
  const std::uint64_t besides = MemoryNeed(intoImage) - m_decoder->WorkingBytes();
  const std::uint64_t working = bytes - std::min(bytes, besides);
  m_decoder->SetWorkingLimit(static_cast<std::size_t>(std::min<std::uint64_t>(working, SIZE_MAX)));
}

Status CPictureFile::Draw(CPictureSink& sink) {
  if (sink.Width() != m_size.width || sink.Height() != m_size.height)
    return Status::Failure("the sink does not take the picture's size");
  m_decoder->SetColorConversion(&m_color);
  Status drawn = m_decoder->Draw(sink);
  m_decoder->SetColorConversion(nullptr);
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
