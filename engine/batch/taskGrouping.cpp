/*
 * Cuts an ordered file list into batch tasks and holds the folder scan, the type filter and the
 * check for hand-made tasks. groupPhotosIntoTasks picks one of three strategies, which pull kind,
 * metadata and image counts through the hooks and push groups out through emitTask. The list is
 * walked once in its given order, so that order decides the groups. The emitted list is reused or
 * dropped afterwards, so receivers must copy it. kindOf must be set, and readMetadata wherever
 * metadata is wanted; the other hooks may be empty.
 */
#include "engine/batch/taskGrouping.h"

#include "engine/core/filePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <cstdlib>

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("taskGrouping", text);
}

bool isHdrKind(int kind)
{
    // These kinds do not share a task with other files in fixed and automatic grouping or in the
    // check below.
    return kind == kindRadiance || kind == kindOpenExr;
}

/// A record of the file as grouping starts it; metadata only when asked.
batchTaskItemCore_t makeRecord(const QString &path, int kind, const taskGroupingHooks_t &hooks, bool withMetadata,
                               bool *read = nullptr)
{
    batchTaskItemCore_t core;
    core.path = path;
    // The hook's answer is raised to at least 1, so a 0 for an unreadable file still counts as one
    // image.
    if (kind == kindRaw && hooks.subImages)
        core.subImageCount = std::max(1, hooks.subImages(splitSubImagePath(path)));
    // The hook is not called unless metadata is wanted; "not asked" and "failed" both report
    // false.
    const bool ok = withMetadata && hooks.readMetadata(splitSubImagePath(path), core.metadata);
    if (read)
        *read = ok;
    return core;
}

// Calling an empty std::function throws, so optional hooks go through here.
void call(const std::function<void()> &f)
{
    if (f)
        f();
}

bool breakRequested(const taskGroupingHooks_t &hooks)
{
    return hooks.breakRequested && hooks.breakRequested();
}

// Hands the group out whatever its size and empties it, so the caller can go on filling the same
// list.
void emitGroup(QList<batchTaskItemCore_t> &group, const taskGroupingHooks_t &hooks)
{
    if (hooks.emitTask)
        hooks.emitTask(group);
    call(hooks.keepResponsive);
    group.clear();
}

void groupSingle(const QStringList &files, const taskGroupingOptions_t &options, const taskGroupingHooks_t &hooks)
{
    for (int i = 0; i < files.size(); ++i) {
        QList<batchTaskItemCore_t> task{
            makeRecord(files.at(i), hooks.kindOf(files.at(i)), hooks, options.generateThumbnails)};
        if (hooks.emitTask)
            hooks.emitTask(task);
        // With 25 files this runs at indexes 0, 10, 20 and 24.
        if (i % 10 == 0 || i == files.size() - 1)
            call(hooks.keepResponsive);
        // Polled after the emit, so the file just read is still delivered.
        if (breakRequested(hooks))
            return;
        call(hooks.pause);
    }
}

// Collects files until fixedCount is reached: seven photos with a count of 3 give tasks of 3, 3
// and 1.
void groupFixed(const QStringList &files, const taskGroupingOptions_t &options, const taskGroupingHooks_t &hooks)
{
    QList<batchTaskItemCore_t> group;
    for (const QString &file : files) {
        // Closes the group before the new file joins, so a task does not span two folders even if
        // it ends up short.
        if (options.includeSubfolders && !group.isEmpty() && dirOfPath(file) != dirOfPath(group.last().path))
            emitGroup(group, hooks);
        const int kind = hooks.kindOf(file);
        if (isHdrKind(kind)) {
            // The waiting photos go out first to keep the order: a, b, HDR, c with a count of 3
            // gives {a, b}, {HDR}, {c}.
            if (!group.isEmpty())
                emitGroup(group, hooks);
            group.append(makeRecord(file, kind, hooks, options.generateThumbnails));
            emitGroup(group, hooks);
        } else {
            group.append(makeRecord(file, kind, hooks, options.generateThumbnails));
            if (group.size() >= options.fixedCount)
                emitGroup(group, hooks);
        }
        if (breakRequested(hooks))
            break;
        call(hooks.pause);
    }
    // Also reached after a break, so photos already collected still become a task.
    if (!group.isEmpty())
        emitGroup(group, hooks);
}

// Decides for each file whether a new group starts before it, from its kind, folder, time gap,
// size and tags compared with what came before. Groups smaller than minCount or larger than
// maxCount are dropped without a task.
void groupAutomatic(const QStringList &files, const taskGroupingOptions_t &options, const taskGroupingHooks_t &hooks)
{
    QList<batchTaskItemCore_t> group;
    int previousKind = -1;
    int32_t previousTime = 0;
    double previousExposure = 0.0;
    int previousWidth = 0, previousHeight = 0;
    const auto closeGroup = [&] {
        if (group.size() >= options.minCount && group.size() <= options.maxCount && hooks.emitTask)
            hooks.emitTask(group);
        call(hooks.keepResponsive);
        group.clear();
    };
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        const int kind = hooks.kindOf(file);
        // An HDR image splits before itself, and the next file splits by its different kind or by
        // being HDR too, so it stays alone. For the first file a split has no effect, as the group
        // is empty.
        bool split = group.size() >= options.maxCount || kind != previousKind || isHdrKind(kind) ||
                     (options.includeSubfolders && i > 0 && dirOfPath(file) != dirOfPath(files.at(i - 1)));
        bool read = false;
        // Metadata is read here whatever generateThumbnails says, because the split rules need it.
        batchTaskItemCore_t record = makeRecord(file, kind, hooks, true, &read);
        const photoMetadata_t &m = record.metadata;
        if (read) {
            // Time stamps are 32-bit counts that may wrap; the difference is taken in 64 bits.
            long long gap;
            // A long exposure is added to the previous time so that it does not count as a pause:
            // 30 s at time 1000 followed by a photo at 1032 gives a gap of 2, not 32.
            if (previousExposure > 0.5) {
                const double g = std::fabs(double(m.timestamp) - (double(previousTime) + previousExposure));
                // Converting a double beyond the 64-bit range is undefined, so an infinite or huge
                // gap becomes 9.0e18, which still splits.
                gap = std::isfinite(g) && g < 9.0e18 ? (long long)g : (long long)9.0e18;
            } else {
                gap = std::llabs((long long)m.timestamp - (long long)previousTime);
            }
            if (gap > options.maxSecDiff)
                split = true;
            // The size is held against the last photo read, not the first one of the group.
            if (sizeBeyondAllowance(previousWidth, previousHeight, m.imageWidth, m.imageHeight,
                                    options.allowedSizeDifference))
                split = true;
            if (m.ownSoftware)
                split = true;
            if (options.aebOnly && !m.bracketing)
                split = true;
            // Updated only after a successful read, so an unreadable file does not disturb the
            // comparison between its readable neighbours.
            previousTime = m.timestamp;
            previousExposure = m.exposure;
            previousWidth = m.imageWidth;
            previousHeight = m.imageHeight;
        }
        // Closing comes before the append, so the file that caused the split opens the next group.
        // With maxCount 3, the fourth photo closes the first three.
        if (split && !group.isEmpty())
            closeGroup();
        // With aebOnly, a photo without bracketing or metadata ends the group above but joins
        // none.
        if (!options.aebOnly || (read && m.bracketing))
            group.append(record);
        if (breakRequested(hooks))
            break;
        previousKind = kind;
        call(hooks.pause);
    }
    // The last group has no following file to close it, so the count rule is applied here once
    // more, after a break as well.
    if (!group.isEmpty() && group.size() >= options.minCount && group.size() <= options.maxCount && hooks.emitTask)
        hooks.emitTask(group);
}
} // namespace

bool sizeBeyondAllowance(int referenceWidth, int referenceHeight, int width, int height, int percent)
{
    // Without an allowance both sides must match exactly.
    if (percent <= 0)
        return referenceWidth != width || referenceHeight != height;
    // In 64 bits: the sizes come from the photos' own tags.
    const long long dw = std::llabs((long long)referenceWidth - width);
    const long long dh = std::llabs((long long)referenceHeight - height);
    // The allowance is a share of the new photo's size, not the reference's, rounded down: 10
    // percent of a width of 4000 allows 400, so a reference of 4400 passes and 4401 does not.
    return dw > (long long)percent * width / 100 || dh > (long long)percent * height / 100;
}

void groupPhotosIntoTasks(const QStringList &files, const taskGroupingOptions_t &options,
                          const taskGroupingHooks_t &hooks)
{
    switch (options.mode) {
    case groupingSingle:
        groupSingle(files, options, hooks);
        break;
    case groupingFixed:
        groupFixed(files, options, hooks);
        break;
    case groupingAutomatic:
        groupAutomatic(files, options, hooks);
        break;
    // An unknown mode produces no tasks.
    default:
        break;
    }
}

QStringList scanTaskFolder(const QString &folder, bool includeSubfolders)
{
    QStringList files;
    QStringList folders{folder};
    QSet<QString> seen;
    // The list grows while it is walked, hence the index. Subfolders are appended at the end, so
    // the scan goes level by level and a folder's own files come before those of its subfolders.
    for (int i = 0; i < folders.size(); ++i) {
        const QDir dir(folders.at(i));
        // The canonical path is empty for a folder that does not exist, and it exposes a folder
        // reached by two routes, which is then scanned once.
        const QString canonical = QFileInfo(dir.absolutePath()).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
            files.append(info.absoluteFilePath());
        if (includeSubfolders)
            for (const QFileInfo &info :
                 dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase))
                folders.append(info.absoluteFilePath());
    }
    return files;
}

QStringList filterTaskFiles(const QStringList &files, int filterKind, const std::function<int(const QString &)> &kindOf)
{
    QStringList kept;
    for (const QString &file : files) {
        const int kind = kindOf(file);
        // Kind -1 is dropped under every filter; a filterKind of -1 keeps all the others.
        if (kind != -1 && (filterKind == -1 || filterKind == kind))
            kept.append(file);
    }
    return kept;
}

customTaskCheck_t checkCustomTaskFiles(const QStringList &files, int allowedSizeDifference,
                                       const taskGroupingHooks_t &hooks)
{
    customTaskCheck_t result;
    bool haveReference = false;
    int referenceWidth = 0, referenceHeight = 0;
    // Returns a copy of the result with the records emptied and ok still false, so a failed check
    // hands back no partial list.
    const auto fail = [&result](const QString &message) {
        result.error = message;
        result.records.clear();
        return result;
    };
    for (const QString &file : files) {
        const int kind = hooks.kindOf(file);
        if (kind == -1)
            return fail(tr("Unsupported file format: %1.").arg(file));
        // A single HDR image may form a task alone, but not together with any other file.
        if (files.size() > 1 && isHdrKind(kind))
            return fail(tr("One task cannot contain more than one HDR image."));
        bool read = false;
        batchTaskItemCore_t record = makeRecord(file, kind, hooks, true, &read);
        // A file whose metadata cannot be read is accepted without a size check and leaves the
        // reference as it was.
        if (read) {
            const photoMetadata_t &m = record.metadata;
            if (haveReference && sizeBeyondAllowance(referenceWidth, referenceHeight, m.imageWidth, m.imageHeight,
                                                     allowedSizeDifference)) {
                if (allowedSizeDifference > 0)
                    return fail(tr("The input photos must be of similar size. Allowed difference is %1%. You can "
                                   "change the allowance in the Program Options. The allowance is valid for full "
                                   "resolution photos of the following formats: %2.")
                                    .arg(allowedSizeDifference)
                                    .arg(QStringLiteral("JPEG, JPEG2000, TIFF, PNG, BMP")));
                return fail(tr("Wrong image dimensions. All photos must be the same size.") + "\n\n" +
                            tr("You can define the size difference allowance in the Program Options.") + " " +
                            tr("The allowance is valid only when the photos are loaded at full resolution."));
            }
            // The reference moves on to each photo read, so neighbours are compared, as in
            // automatic grouping.
            haveReference = true;
            referenceWidth = m.imageWidth;
            referenceHeight = m.imageHeight;
        }
        result.records.append(record);
    }
    // Reached only when no file failed; an empty list passes with no records.
    result.ok = true;
    return result;
}
