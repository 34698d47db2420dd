#include "app/path_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUtf8StringView>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace tavrel {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + a byte from 0x80 to 0xFF

// Whether the character at `at` stands for a byte: one of those low
// surrogates, alone (not the second half of a pair, as in U+1F4F7).
bool IsEscapeAt(QStringView path, qsizetype at) {
  const char16_t c = path[at].unicode();
  return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && (at == 0 || !path[at - 1].isHighSurrogate());
}

// How many bytes the UTF-8 sequence starting with `lead` holds; 0 when no
// valid sequence starts with it.
qsizetype SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The length of the valid UTF-8 sequence at the start of `bytes`; 0 when
// there is none.
qsizetype ValidSequenceAt(QByteArrayView bytes) {
  const qsizetype length = SequenceLength(static_cast<unsigned char>(bytes.front()));
  if (length == 0 || length > bytes.size()) return 0;
  // Qt's validator rejects overlong forms, surrogates and code points past U+10FFFF.
  return QUtf8StringView(bytes.first(length)).isValidUtf8() ? length : 0;
}

}  // namespace

QString PathFromBytes(QByteArrayView bytes) {
  QString path;
  path.reserve(bytes.size());
  qsizetype validFrom = 0;
  qsizetype at = 0;
  const auto takeValid = [&] { path += QString::fromUtf8(bytes.sliced(validFrom, at - validFrom)); };
  while (at < bytes.size()) {
    if (const qsizetype length = ValidSequenceAt(bytes.sliced(at)); length > 0) {
      at += length;
      continue;
    }
    takeValid();
    path += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
    validFrom = ++at;
  }
  takeValid();
  return path;
}

QByteArray PathBytes(const QString& path) {
  QByteArray bytes;
  bytes.reserve(path.size());
  qsizetype textFrom = 0;
  for (qsizetype at = 0; at < path.size(); ++at) {
    if (!IsEscapeAt(path, at)) continue;
    bytes += QStringView(path).sliced(textFrom, at - textFrom).toUtf8();
    bytes += char(path[at].unicode() - kEscapeBase);
    textFrom = at + 1;
  }
  bytes += QStringView(path).sliced(textFrom).toUtf8();
  return bytes;
}

std::string PathBytesString(const QString& path) { return PathBytes(path).toStdString(); }

QString ShownPath(const QString& path) {
  QString shown = path;
  for (qsizetype at = 0; at < path.size(); ++at)
    if (IsEscapeAt(path, at)) shown[at] = QChar::ReplacementCharacter;
  return shown;
}

QString ShownFileName(const QString& path) { return ShownPath(QFileInfo(path).fileName()); }

QString LocalPathOf(const QUrl& url) {
  if (!url.isLocalFile()) return QString();
  // A file on another host keeps Qt's own reading (a network share).
  if (!url.host().isEmpty()) return url.toLocalFile();
  return PathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString AbsolutePath(const QString& path) {
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  std::error_code error;
  const std::string here = std::filesystem::current_path(error).native();
  return QDir::cleanPath(PathFromBytes(here) + QLatin1Char('/') + path);
}

bool PathExists(const QString& path) {
  struct stat info;
  return stat(PathBytesString(path).c_str(), &info) == 0;
}

bool IsFolder(const QString& path) {
  struct stat info;
  return stat(PathBytesString(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tavrel
