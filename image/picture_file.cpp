#include "image/picture_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/decoded_picture.h"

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

 private:
  int m_fd;
};

std::string OpenFailure(int error) {
  return error == ENOENT || error == ENOTDIR ? "no such file" : std::strerror(error);
}

// The whole file at `path`, or false with `reason` set.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
  CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    reason = OpenFailure(errno);
    return false;
  }
  struct stat status;
  if (fstat(file.Get(), &status) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = "not a picture this program reads";
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) > kMaxPictureFileBytes) {
    reason = "file too large: " + std::to_string(status.st_size) + " bytes (the limit is " +
             std::to_string(kMaxPictureFileBytes) + ")";
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    return false;
  }
  // A file that shrinks while it is read ends where the reading stops.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.Get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

std::int32_t HimetricToPixels(std::int32_t value) { return ScaleRounded(value, kScreenDensity, kHimetricPerInch); }
std::int32_t PixelsToHimetric(std::int32_t value) { return ScaleRounded(value, kHimetricPerInch, kScreenDensity); }

std::unique_ptr<CDecodedPicture> DecodePictureFile(const std::string& path, std::string& reason) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, reason)) return nullptr;
  return DecodePictureBytes(std::move(bytes), reason);
}

std::unique_ptr<CDecodedPicture> DecodePictureBytes(std::vector<std::uint8_t> bytes, std::string& reason) {
  return CDecodedPicture::Recognise(std::move(bytes), reason);
}

CPictureFile::CPictureFile() = default;
CPictureFile::~CPictureFile() = default;

bool CPictureFile::Load(const std::string& path) { return Adopt(DecodePictureFile(path, m_error)); }

bool CPictureFile::LoadBytes(std::vector<std::uint8_t> bytes) {
  return Adopt(DecodePictureBytes(std::move(bytes), m_error));
}

bool CPictureFile::Adopt(std::unique_ptr<CDecodedPicture> picture) {
  if (!picture) return false;
  // The extents are what the picture reports; the pixel size comes back
  // from them, exactly, for every size up to the limits.
  m_extentWidth = PixelsToHimetric(picture->PixelWidth());
  m_extentHeight = PixelsToHimetric(picture->PixelHeight());
  m_pixelWidth = HimetricToPixels(m_extentWidth);
  m_pixelHeight = HimetricToPixels(m_extentHeight);
  m_picture = std::move(picture);
  m_error.clear();
  return true;
}

bool CPictureFile::Render(CPixelImage& image, const PixelRect& dest, const PixelRect& source) {
  if (!m_picture) {
    m_error = "no picture loaded";
    return false;
  }
  const PixelRect whole{0, 0, m_pixelWidth, m_pixelHeight};
  auto isWhole = [&](const PixelRect& r) {
    return r.x == whole.x && r.y == whole.y && r.width == whole.width && r.height == whole.height;
  };
  if (!isWhole(dest) || !isWhole(source)) {
    m_error = "only the whole picture at its natural size can be drawn";
    return false;
  }
  const Status drawn = m_picture->Draw(image);
  m_error = drawn.reason();
  return drawn.ok();
}

bool CPictureFile::RenderToImage(CPixelImage& image) {
  if (!m_picture) {
    m_error = "no picture loaded";
    return false;
  }
  image.width = m_pixelWidth;
  image.height = m_pixelHeight;
  image.bitsPerPixel = 24;
  if (!image.Create()) {
    m_error = "out of memory for a " + std::to_string(m_pixelWidth) + " x " + std::to_string(m_pixelHeight) +
              " pixel picture";
    return false;
  }
  const PixelRect whole{0, 0, m_pixelWidth, m_pixelHeight};
  return Render(image, whole, whole);
}

}  // namespace tavrel
