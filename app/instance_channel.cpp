#include "app/instance_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <unistd.h>

#include "app/path_bytes.h"

namespace tavrel {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kOpenRequest[] = "open ";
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

bool CInstanceChannel::HandOverToRunningCopy(const QStringList& files) {
  // Two copies started at the same moment must not both decide to be first.
  QLockFile lock(LockPath(m_name));
  lock.lock();
  if (AskRunningCopyToRaise(files)) return true;
  Listen();
  return false;
}

bool CInstanceChannel::AskRunningCopyToRaise(const QStringList& files) {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  // The running copy has another working folder.
  for (const QString& file : files)
    socket.write(kOpenRequest + PathBytes(AbsolutePath(file)).toPercentEncoding() + '\n');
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
    auto readRequest = [this, socket = QPointer<QLocalSocket>(socket), files = QStringList()]() mutable {
      while (socket && socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        if (line.startsWith(kOpenRequest) && line.endsWith('\n')) {
          files << PathFromBytes(QByteArray::fromPercentEncoding(line.mid(sizeof kOpenRequest - 1).chopped(1)));
          continue;
        }
        // Done with the socket before the window acts: its answer may be a
        // message box whose event loop outlives the later copy, its socket
        // and this very function.
        socket->disconnectFromServer();
        if (line == kRaiseRequest) HandRequestOn(std::move(files));
        return;
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, readRequest);
    readRequest();
  }
}

void CInstanceChannel::HandRequestOn(QStringList files) {
  QMetaObject::invokeMethod(
      this,
      [this, files = std::move(files)] {
        emit RaiseRequested();
        if (!files.isEmpty()) emit OpenRequested(files);
      },
      Qt::QueuedConnection);
}

}  // namespace tavrel
