#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <string>

/// A mount on a folder of the test's own (below the scratch folders), undone when the guard goes,
/// also after a failed check. A folder elsewhere is refused.
class mountGuard
{
  public:
    mountGuard() = default;
    mountGuard(const mountGuard &) = delete;
    mountGuard &operator=(const mountGuard &) = delete;
    ~mountGuard();

    bool mountTmpfs(const QString &where, const QString &size);
    /// The folder as a read-only bind mount of itself.
    bool mountReadOnly(const QString &where);

    /// The tool's output or the refusal when a mount failed.
    QByteArray why;

  private:
    bool mountWith(const QString &where, const QStringList &arguments);
    QString point;
};

/// A folder of the test's own made read-only for the guard's lifetime. File permissions do not
/// stop root, who runs the tests in CI, so there the folder becomes a read-only bind mount of
/// itself; anyone else loses the folder's write permission. When neither can be had, ready() is
/// false and why() is the reason to skip with.
class readOnlyFolder
{
  public:
    explicit readOnlyFolder(const QString &folder);
    readOnlyFolder(const readOnlyFolder &) = delete;
    readOnlyFolder &operator=(const readOnlyFolder &) = delete;
    ~readOnlyFolder();

    bool ready() const { return made; }
    std::string why() const { return reason; }

  private:
    QString folder;
    mountGuard mount;
    QFileDevice::Permissions previous;
    bool chmodded = false, made = false;
    std::string reason;
};
