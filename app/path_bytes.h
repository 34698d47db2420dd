#pragma once
// File paths as the window holds them: QStrings that keep every byte of the
// file system's names, for a name need not be UTF-8 (an old Latin-1
// "caf\xe9.png" is a perfectly good file) and Qt's own conversions replace
// such bytes with U+FFFD, after which the file cannot be found.
//
// Valid UTF-8 reads as its characters. Each byte that is not part of valid
// UTF-8 becomes the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF, which
// no text decoded from UTF-8 holds) and turns back into that byte. Such a
// path goes to the file system only through PathBytes, never through Qt's
// file classes; they may still take it apart as text (file name, folder).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string>

class QUrl;

namespace tavrel {

// The path for the file system's bytes `bytes`; never fails.
QString PathFromBytes(QByteArrayView bytes);
// The file system's bytes of a path made by PathFromBytes (any other text
// as its UTF-8).
QByteArray PathBytes(const QString& path);
std::string PathBytesString(const QString& path);

// The path as the user sees it: each byte that was not UTF-8 as U+FFFD.
QString ShownPath(const QString& path);
// The last part of the path, as the user sees it.
QString ShownFileName(const QString& path);

// The path of the local file `url` names, its percent-encoded bytes kept;
// empty when it names no local file.
QString LocalPathOf(const QUrl& url);
// The path made absolute against the working folder, as text (links kept).
QString AbsolutePath(const QString& path);

// Whether something is at the path (following links), and whether that is
// a folder; false when it cannot be looked at.
bool PathExists(const QString& path);
bool IsFolder(const QString& path);

}  // namespace tavrel
