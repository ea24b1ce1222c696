/*
 * Checks how an external editor's command line is built and what a started program really
 * receives. The first test compares argument lists only. The second writes a small shell script
 * that acts as the editor, starts it with awkward file names and reads back the arguments it
 * recorded, so quoting or shell expansion on the way would show.
 */
#include "engine/output/externalEditorLaunch.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

TEST(externalEditorLaunch, ThePathReplacesPlaceholdersInsideSingleArguments)
{
    const QString path = "/tmp/a b/\"q\" -x.tif";
    struct row_t {
        const char *pattern;
        QStringList expected;
    };
    // The pattern is split first and the path put in afterwards: its own spaces and quotes neither
    // split nor vanish, while quotes in the pattern group words and are dropped. An empty pattern
    // gives no arguments.
    const row_t rows[] = {
        {"%R", {path}},
        {"\"%R\"", {path}},
        {"-open %R --new", {"-open", path, "--new"}},
        {"--file=%R", {"--file=" + path}},
        {"\"two words\" %R", {"two words", path}},
        {"", {}},
        {"-n", {"-n"}},
        {"%R %R", {path, path}},
    };
    for (const row_t &r : rows)
        EXPECT_EQ(externalEditorArguments(r.pattern, path), r.expected) << r.pattern;
    // A path that itself holds "%R" is not expanded again.
    EXPECT_EQ(externalEditorArguments("%R", "/x/%R.tif"), QStringList{"/x/%R.tif"});
}

TEST(externalEditorLaunch, AScriptEditorReceivesExactlyThePathAsOneArgument)
{
    const QString folder = scratchDir() + "/editor";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString script = folder + "/fake editor.sh";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes its argument count and each argument followed by a NUL, then renames into place.
        f.write("#!/bin/sh\nout=\"$(dirname \"$0\")/received\"\n{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf "
                "'%s\\0' \"$a\"; done; } > \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString names[] = {"plain.tif", "with space.tif", "quote\"and'apostrophe.tif", "-leading dash.tif",
                             "semi;$(touch pwned) `x`.tif"};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString result = folder + "/" + name;
        // Without this the wait below would end at once on the previous name's record. Since the
        // script renames a finished file into place, existence means completeness.
        QFile::remove(folder + "/received");
        ASSERT_TRUE(startExternalEditor(script, "%R", result));
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(folder + "/received") && timer.elapsed() < 120000)
            QThread::msleep(20);
        QFile received(folder + "/received");
        ASSERT_TRUE(received.open(QIODevice::ReadOnly));
        // Each item ends in a NUL, so one argument splits into "1", the path and an empty last
        // part.
        const QList<QByteArray> parts = received.readAll().split('\0');
        ASSERT_GE(parts.size(), 2);
        EXPECT_EQ(parts[0], QByteArray("1"));
        EXPECT_EQ(QString::fromUtf8(parts[1]), result);
    }
    EXPECT_FALSE(QFile::exists(folder + "/pwned"));
    EXPECT_FALSE(QFile::exists("pwned"));
    EXPECT_FALSE(startExternalEditor(folder + "/no-such-editor", "%R", folder + "/x.tif"));
    EXPECT_FALSE(startExternalEditor("", "%R", folder + "/x.tif"));
}
