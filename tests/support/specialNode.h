#pragma once

#include <QString>

#include <ostream>
#include <sys/types.h>

// Nodes of a test's own that are not regular files, made inside the test's folder (never a path
// under /dev), and what a path is before and after a run, so that a test can tell a node that was
// left alone from one that a file took the place of.

/// Makes a character device with the numbers of the null device (1, 3) at path; false with *why set
/// when it cannot be made (only root may make device nodes).
bool makeNullDeviceNode(const QString &path, QString *why);

/// What stands at a path itself (a link is not followed): its kind, identity and, for a device,
/// its numbers.
struct nodeState_t {
    bool exists = false;
    mode_t mode = 0; ///< the file type and permission bits
    ino_t inode = 0;
    dev_t device = 0; ///< of a device node
    QString link;     ///< what a symbolic link names

    bool operator==(const nodeState_t &other) const
    {
        return exists == other.exists && mode == other.mode && inode == other.inode && device == other.device &&
               link == other.link;
    }
    bool operator!=(const nodeState_t &other) const { return !(*this == other); }
    /// "FIFO", "character device 1,3", "link to <path>", "regular file", ... for a failure's message.
    QString describe() const;
};

nodeState_t nodeState(const QString &path);

/// Shows a state in a failed assertion as its description.
inline void PrintTo(const nodeState_t &state, std::ostream *out)
{
    *out << state.describe().toStdString();
}
