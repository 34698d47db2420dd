#include "app/user_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrel {
namespace {

// A copy of a user folder made by hand comes as several changes in a row.
constexpr int kSettleMilliseconds = 150;

QString FolderOf(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

CHotSyncUserWatch::CHotSyncUserWatch(const InstallEnvironment& environment, QObject* parent)
    : QObject(parent), m_environment(environment) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettleMilliseconds);
  connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
  connect(&m_settle, &QTimer::timeout, this, [this] {
    Rewatch();
    emit UsersMayHaveChanged();
  });
  Rewatch();
}

void CHotSyncUserWatch::Rewatch() {
  QStringList wanted;
  // A folder, or the nearest of its parents that exists, to see it appear.
  const auto watchOrParent = [&wanted](const QString& folder) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir() && existing != QDir::rootPath()) existing = QFileInfo(existing).absolutePath();
    wanted << existing;
  };
  // ~/Palm, and each user folder in it, where Install/ may appear.
  const QString home = FolderOf(m_environment.home);
  if (!home.isEmpty()) {
    const QString palm = QDir(home).filePath(QStringLiteral("Palm"));
    watchOrParent(palm);
    for (const QString& user : QDir(palm).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) wanted << QDir(palm).filePath(user);
  }
  const QString jpilotHome = FolderOf(m_environment.jpilotHome);
  if (!jpilotHome.isEmpty()) watchOrParent(QDir(jpilotHome).filePath(QStringLiteral(".jpilot")));
  wanted.removeDuplicates();

  const QStringList watched = m_watcher.directories();
  for (const QString& folder : watched)
    if (!wanted.contains(folder)) m_watcher.removePath(folder);
  for (const QString& folder : wanted)
    if (!watched.contains(folder) && QFileInfo(folder).isDir()) m_watcher.addPath(folder);
}

}  // namespace tavrel
