// The built program run unattended while its settings file is no regular file: a link to a device
// node, a FIFO, a link to a FIFO, all made in the test's own folder. The run must not wait for the
// file, must leave every node as it was, say on standard error that the settings were skipped, and
// write its result on the defaults.
#include "tests/support/fifoWatch.h"
#include "tests/support/specialNode.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
const char *const bracketDir = "brackets/frobisher_window_canon_5d2/";

// A sanitized build takes seconds alone but over a minute on a loaded machine; a run that waits for
// the settings file never ends.
constexpr int boundMs = 240000;

enum settingsNode_t { linkToDevice, fifoItself, linkToFifo };

struct nodeCase_t {
    const char *name;
    settingsNode_t node;
    bool hidden; ///< "--hide": the run without a window
};

struct runOutcome_t {
    bool ended = false;
    int status = -1;
    QByteArray err;
    QStringList written;
};

runOutcome_t runAuto(const QString &root, const QStringList &photos, bool hidden)
{
    runOutcome_t outcome;
    QProcessEnvironment env = childProgramEnvironment(root);
    env.insert("TMPDIR", root + "/tmp");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root);
    QStringList arguments = {"-NoHiDpi", "--auto"};
    if (hidden)
        arguments << "--hide";
    process.start(LUMETRA_BINARY_DIR "/lumetra", arguments + QStringList{"--output_dir=" + root + "/out"} + photos);
    if (!process.waitForStarted(30000))
        return outcome;
    outcome.ended = process.waitForFinished(boundMs);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.err = process.readAllStandardError();
    outcome.written = QDir(root + "/out").entryList(QDir::Files | QDir::Hidden);
    return outcome;
}
} // namespace

TEST(settingsFileProgram, anAutoRunSkipsASettingsFileThatIsNoRegularFileAndLeavesItAsItWas)
{
    QStringList photos;
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"}) {
        photos << samplePath(QString(bracketDir) + name);
        if (!QFile::exists(photos.last()))
            GTEST_SKIP() << "sample file not present: " << photos.last().toStdString();
    }
    const nodeCase_t cases[] = {
        {"a link to a device node, hidden", linkToDevice, true},
        {"a FIFO, hidden", fifoItself, true},
        {"a link to a FIFO, hidden", linkToFifo, true},
        {"a link to a device node, with the window", linkToDevice, false},
        {"a FIFO, with the window", fifoItself, false},
    };
    const QString base = scratchDir();
    QString noDevice;
    std::vector<std::unique_ptr<fifoWatch>> fifos(std::size(cases));
    std::vector<QString> roots(std::size(cases)), inis(std::size(cases)), nodes(std::size(cases));
    std::vector<nodeState_t> iniBefore(std::size(cases)), nodeBefore(std::size(cases));
    std::vector<bool> made(std::size(cases), false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString root = base + QString("/case%1").arg(i);
        for (const char *sub : {"cfg", "home", "tmp", "out", "nodes"})
            ASSERT_TRUE(QDir(root).mkpath(sub));
        roots[i] = root;
        inis[i] = root + "/cfg/Lumetra 3.ini";
        switch (cases[i].node) {
        case linkToDevice:
            nodes[i] = root + "/nodes/null";
            if (!makeNullDeviceNode(nodes[i], &noDevice))
                continue;
            ASSERT_TRUE(QFile::link(nodes[i], inis[i]));
            break;
        case fifoItself:
            nodes[i] = inis[i];
            fifos[i] = std::make_unique<fifoWatch>(nodes[i]);
            ASSERT_TRUE(fifos[i]->ready()) << fifos[i]->why().toStdString();
            break;
        case linkToFifo:
            nodes[i] = root + "/nodes/fifo";
            fifos[i] = std::make_unique<fifoWatch>(nodes[i]);
            ASSERT_TRUE(fifos[i]->ready()) << fifos[i]->why().toStdString();
            ASSERT_TRUE(QFile::link(nodes[i], inis[i]));
            break;
        }
        made[i] = true;
        iniBefore[i] = nodeState(inis[i]);
        nodeBefore[i] = nodeState(nodes[i]);
    }

    std::vector<runOutcome_t> outcomes(std::size(cases));
    std::vector<std::thread> runners;
    for (size_t i = 0; i < std::size(cases); ++i)
        if (made[i])
            runners.emplace_back([&, i] { outcomes[i] = runAuto(roots[i], photos, cases[i].hidden); });
    for (std::thread &runner : runners)
        runner.join();

    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!made[i])
            continue;
        SCOPED_TRACE(cases[i].name);
        const runOutcome_t &o = outcomes[i];
        ASSERT_TRUE(o.ended) << "the run waited; stderr: " << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        // The node and the link to it are what they were: no file took their place.
        EXPECT_EQ(nodeState(inis[i]), iniBefore[i]) << nodeState(inis[i]).describe().toStdString();
        EXPECT_EQ(nodeState(nodes[i]), nodeBefore[i]) << nodeState(nodes[i]).describe().toStdString();
        EXPECT_EQ(
            QDir(roots[i] + "/cfg").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"Lumetra 3.ini"});
        if (fifos[i]) {
            EXPECT_EQ(fifos[i]->readers(), 0) << "the settings FIFO was opened for reading";
        }
        // One line says so, and the result was written on the defaults.
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_EQ(lines.size(), 1) << o.err.constData();
        EXPECT_EQ(QString::fromLocal8Bit(lines[0]),
                  "lumetra: warning: " + inis[i] + ": the settings file is not a regular file: not read, not written");
        ASSERT_EQ(o.written.size(), 1) << o.written.join(", ").toStdString();
        EXPECT_TRUE(o.written[0].endsWith(".jpg")) << o.written[0].toStdString();
        EXPECT_EQ(QImage(roots[i] + "/out/" + o.written[0]).size(), QImage(photos[0]).size());
    }
    if (!noDevice.isEmpty())
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}
