#pragma once
// One copy of the program per user: the first copy listens on a local socket
// private to the user, and a later copy, instead of opening a second window,
// asks the first to come to the front and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace tavrel {

class CInstanceChannel : public QObject {
  Q_OBJECT

 public:
  // `name` is a socket name or an absolute socket path.
  explicit CInstanceChannel(QString name = PerUserName(), QObject* parent = nullptr);

  // $XDG_RUNTIME_DIR/tavrel-desktop when that folder exists, otherwise a
  // name carrying the user's number in the temporary folder.
  static QString PerUserName();

  // True when a running copy was found and asked to come to the front: this
  // copy should then end. Otherwise this channel now answers later copies;
  // when even that fails (no place for the socket) the program still runs,
  // only without the check, and the result is false too.
  bool HandOverToRunningCopy();

  bool IsListening() const { return m_server.isListening(); }

 signals:
  // A later copy asked this one to come to the front.
  void RaiseRequested();

 private:
  bool AskRunningCopyToRaise();
  bool Listen();
  void TakeConnection();

  QString m_name;
  QLocalServer m_server;
};

}  // namespace tavrel
