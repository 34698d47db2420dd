#pragma once
// Watches the folders where HotSync users are found (~/Palm and its user
// folders, J-Pilot's settings folder), so that the window can follow users
// that are set up or removed while it is open. Folders that do not exist yet
// are watched through their parent.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include "pipeline/install_aide.h"

namespace tavrel {

class CHotSyncUserWatch : public QObject {
  Q_OBJECT

 public:
  explicit CHotSyncUserWatch(const InstallEnvironment& environment, QObject* parent = nullptr);

  // The folders watched now.
  QStringList Folders() const { return m_watcher.directories(); }

 signals:
  // Something changed where users are found; sent once for a burst of
  // changes, a moment after the last.
  void UsersMayHaveChanged();

 private:
  // Watches what exists now of the folders users live in.
  void Rewatch();

  InstallEnvironment m_environment;
  QFileSystemWatcher m_watcher;
  QTimer m_settle;
};

}  // namespace tavrel
