#pragma once
// One copy of the program per user: the first copy listens on a local socket
// private to the user, and a later copy, instead of opening a second window,
// hands the first the files it was started with, asks it to come to the
// front and ends.
//
// A request is a few lines: one "open <path>" per file, the path absolute
// and percent-encoded (so any byte, a line break too, survives), then
// "raise".

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tavrel {

class CInstanceChannel : public QObject {
  Q_OBJECT

 public:
  // `name` is a socket name or an absolute socket path.
  explicit CInstanceChannel(QString name = PerUserName(), QObject* parent = nullptr);

  // $XDG_RUNTIME_DIR/tavrel-desktop when that folder exists, otherwise a
  // name carrying the user's number in the temporary folder.
  static QString PerUserName();

  // True when a running copy was found, handed `files` and asked to come to
  // the front: this copy should then end. Otherwise this channel now answers later copies;
  // when even that fails (no place for the socket) the program still runs,
  // only without the check, and the result is false too.
  bool HandOverToRunningCopy(const QStringList& files = {});

  bool IsListening() const { return m_server.isListening(); }

 signals:
  // A later copy asked this one to come to the front.
  void RaiseRequested();
  // A later copy was started with these files (absolute paths), just after
  // RaiseRequested.
  void OpenRequested(const QStringList& files);

 private:
  bool AskRunningCopyToRaise(const QStringList& files);
  bool Listen();
  void TakeConnection();
  // Emits the signals of a finished request from the event loop, once the
  // socket it came on is no longer in use.
  void HandRequestOn(QStringList files);

  QString m_name;
  QLocalServer m_server;
};

}  // namespace tavrel
