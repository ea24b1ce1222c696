#pragma once

// "--auto" run by the built program as a child, hidden and with its window, on the same inputs:
// both must end alike and write the same files; only the window run builds the window.
#include "tests/support/programRun.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace hiddenRunStory
{
inline const char *const bracketDir = "brackets/frobisher_window_canon_5d2/";

struct autoRun_t {
    int status = -1;
    QByteArray err;
    QString log;
    QStringList written;
    QString out;
};

/// One unattended run in a fresh settings folder under root, logging on, the merge's sampling
/// seeded so that two runs merge alike. "%OUT%" in an argument stands for the run's output folder;
/// settings are further lines of the settings file.
inline autoRun_t runAuto(const QString &root, bool hide, const QStringList &arguments, const QByteArray &settings = {})
{
    autoRun_t run;
    run.out = root + "/out";
    programSetup_t setup;
    setup.root = root;
    setup.debugLog = true;
    setup.moreSettings = settings;
    setup.addedVariables.insert("LUMETRA_SAMPLING_SEED", "1");
    setup.arguments = QStringList{"--auto"};
    if (hide)
        setup.arguments << "--hide";
    setup.arguments << "--output_dir=" + run.out;
    for (QString argument : arguments)
        setup.arguments << argument.replace("%OUT%", run.out);
    const programRun_t outcome = runProgram(setup);
    if (!outcome.ended)
        return run;
    run.status = outcome.status;
    // A line naming a file in the output folder reads alike for two runs in their own folders.
    run.err = QByteArray(outcome.err).replace(QFile::encodeName(run.out), "%OUT%");
    // Every file under the output folder, by its path there (an HDR file may ask for a folder).
    for (QDirIterator it(run.out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        run.written << QDir(run.out).relativeFilePath(it.next());
    run.written.sort();
    run.log = outcome.log;
    return run;
}

/// ExifTool's list of every tag, less the ones that name the file's place or time of writing (the
/// file system's and the saved ModifyDate tags) and the build's own profile stamp; empty when
/// ExifTool is not there.
inline QByteArray tagsOf(const QString &path)
{
    QByteArray listed;
    if (!runCommand("exiftool", {"-a", "-G1", "-s", path}, &listed))
        return QByteArray();
    QByteArray kept;
    for (const QByteArray &line : listed.split('\n'))
        if (!line.contains("ModifyDate") && !line.contains("FileAccessDate") && !line.contains("FileInodeChangeDate") &&
            !line.contains("Directory") && !line.contains("ProfileDateTime"))
            kept += line + '\n';
    return kept;
}
struct autoCase_t {
    const char *name;
    QStringList arguments;
    int status;
    bool windowless;              ///< whether the hidden run does without the main window
    QSize size = QSize(640, 426); ///< of the result
    QStringList hdrFiles = {};    ///< the HDR files written beside the result, by their path in the output folder
    QByteArray settings = {};     ///< lines of the settings file
};

/// The file a plug-in run leaves in its plug-in folder (here the output folder) for its host.
inline const char *const pluginCallbackName = "Lumetra3_pluginCallback";

/// Whether the arguments start a plug-in run: the option is recognised within any argument.
inline bool pluginRun(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith("--") && argument.contains("--plugin"))
            return true;
    return false;
}

inline bool isHdrFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == "hdr" || suffix == "exr";
}

/// What the host must read from a plug-in run's callback file: the absolute path of the picture
/// the run wrote, in double quotes, or two double quotes when it wrote none.
inline QByteArray expectedCallback(const autoRun_t &run)
{
    for (const QString &file : run.written)
        if (file != pluginCallbackName && !isHdrFile(file))
            return '"' + QDir::toNativeSeparators(QFileInfo(run.out + "/" + file).absoluteFilePath()).toUtf8() + '"';
    return "\"\"";
}

/// The counts of the automatic ghost masks a run's log tells, in order.
inline QStringList ghostRegionCounts(const QString &log)
{
    QStringList counts;
    const QRegularExpression line("Deghost auto: .*regions=(\\d+)");
    for (auto it = line.globalMatch(log); it.hasNext();)
        counts << it.next().captured(1);
    return counts;
}

/// Runs the case hidden and with its window: both end alike and write the same files, pictures and
/// tags. hiddenRun (may be null) receives the hidden run.
inline void expectHiddenRunLikeTheWindow(const autoCase_t &c, autoRun_t *hiddenRun = nullptr)
{
    SCOPED_TRACE(c.name);
    const bool haveExiftool = !QStandardPaths::findExecutable("exiftool").isEmpty();
    const QString root = scratchDir();
    const autoRun_t hidden = runAuto(root + "/hidden", true, c.arguments, c.settings);
    const autoRun_t shown = runAuto(root + "/shown", false, c.arguments, c.settings);
    if (hiddenRun)
        *hiddenRun = hidden;
    EXPECT_EQ(hidden.status, c.status);
    EXPECT_EQ(shown.status, c.status);

    // The hidden run made neither the splash nor the main window; the shown one made both.
    EXPECT_TRUE(shown.log.contains("Creating mainWindow"));
    EXPECT_EQ(hidden.log.contains("Creating mainWindow"), !c.windowless);
    EXPECT_EQ(hidden.log.contains("Splashscreen"), !c.windowless);
    EXPECT_TRUE(hidden.log.contains(QString("Terminated (ret=%1)").arg(c.status)));

    EXPECT_EQ(programLines(hidden.err), programLines(shown.err));
    ASSERT_EQ(hidden.written, shown.written);
    // A run without tone mapping ends at the HDR image; a plug-in run always answers its host.
    const bool picture = c.status == 0 && !c.arguments.contains("--no_tonemapping");
    const bool plugin = pluginRun(c.arguments);
    EXPECT_EQ(hidden.written.size(), (picture ? 1 : 0) + c.hdrFiles.size() + (plugin ? 1 : 0));
    EXPECT_EQ(hidden.written.contains(pluginCallbackName), plugin);
    EXPECT_EQ(ghostRegionCounts(hidden.log), ghostRegionCounts(shown.log));
    for (const QString &file : c.hdrFiles)
        EXPECT_TRUE(hidden.written.contains(file)) << file.toStdString();
    for (const QString &file : hidden.written) {
        if (file == pluginCallbackName) {
            EXPECT_EQ(contentOf(hidden.out + "/" + file), expectedCallback(hidden));
            EXPECT_EQ(contentOf(shown.out + "/" + file), expectedCallback(shown));
            continue;
        }
        if (isHdrFile(file)) {
            // The same merge written the same way: the same bytes, header and pixels.
            const QByteArray a = contentOf(hidden.out + "/" + file);
            EXPECT_GT(a.size(), c.size.width() * c.size.height()) << file.toStdString();
            EXPECT_TRUE(a == contentOf(shown.out + "/" + file)) << "the HDR files differ: " << file.toStdString();
            continue;
        }
        const QImage a(hidden.out + "/" + file), b(shown.out + "/" + file);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.size(), c.size);
        EXPECT_TRUE(a == b) << "the pictures differ: " << file.toStdString();
        if (haveExiftool) {
            EXPECT_EQ(tagsOf(hidden.out + "/" + file).toStdString(), tagsOf(shown.out + "/" + file).toStdString());
        }
    }
}

inline QStringList bracketPhotos()
{
    QStringList photos;
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        photos << samplePath(QString(bracketDir) + name);
    return photos;
}
} // namespace hiddenRunStory
