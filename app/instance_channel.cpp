#include "app/instance_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

namespace tavrel {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr int kConnectMilliseconds = 2000;

// Where the lock beside the socket goes: next to an absolute socket path,
// otherwise in the temporary folder where Qt puts named sockets.
QString LockPath(const QString& name) {
  const QString socketPath = QDir::isAbsolutePath(name) ? name : QDir::temp().filePath(name);
  return socketPath + QStringLiteral(".lock");
}

}  // namespace

CInstanceChannel::CInstanceChannel(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, &CInstanceChannel::TakeConnection);
}

QString CInstanceChannel::PerUserName() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(QStringLiteral("tavrel-desktop"));
  return QStringLiteral("tavrel-desktop-%1").arg(getuid());
}

bool CInstanceChannel::HandOverToRunningCopy() {
  // Two copies started at the same moment must not both decide to be first.
  QLockFile lock(LockPath(m_name));
  lock.lock();
  if (AskRunningCopyToRaise()) return true;
  Listen();
  return false;
}

bool CInstanceChannel::AskRunningCopyToRaise() {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  socket.write(kRaiseRequest);
  socket.waitForBytesWritten(kConnectMilliseconds);
  socket.disconnectFromServer();
  return true;
}

bool CInstanceChannel::Listen() {
  if (m_server.listen(m_name)) return true;
  // Nobody answered, so a socket left at the name is stale (a copy that
  // crashed): take its place.
  if (m_server.serverError() != QAbstractSocket::AddressInUseError) return false;
  QLocalServer::removeServer(m_name);
  return m_server.listen(m_name);
}

void CInstanceChannel::TakeConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto readRequest = [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kRaiseRequest) emit RaiseRequested();
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, readRequest);
    readRequest();
  }
}

}  // namespace tavrel
