// The built program run unattended while its settings file or the files it is told to write are no
// regular files: links to a device node, FIFOs, links to FIFOs, all made in the test's own folder.
// The run must not wait for any of them, must leave every node and link as it was and say so on
// standard error; a settings file is skipped and the result written on the defaults.
#include "tests/support/fifoWatch.h"
#include "tests/support/programRun.h"
#include "tests/support/specialNode.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const char *const bracketDir = "brackets/frobisher_window_canon_5d2/";

enum settingsNode_t { linkToDevice, fifoItself, linkToFifo };

struct nodeCase_t {
    const char *name;
    settingsNode_t node;
    bool hidden; ///< "--hide": the run without a window
};

/// An automatic run in root whose settings file is the test's own; with no outputs named the
/// result goes into root/out.
programSetup_t autoRun(const QString &root, const QStringList &photos, bool hidden,
                       const QStringList &outputs = QStringList())
{
    programSetup_t setup;
    setup.root = root;
    setup.ownSettingsFile = true;
    setup.arguments = QStringList{"--auto"};
    if (hidden)
        setup.arguments << "--hide";
    if (outputs.isEmpty())
        setup.arguments << "--output_dir=" + root + "/out";
    setup.arguments += outputs + photos;
    return setup;
}
} // namespace

TEST(nodeTargetsProgram, anAutoRunSkipsASettingsFileThatIsNoRegularFileAndLeavesItAsItWas)
{
    const QStringList photos = samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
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

    std::vector<programSetup_t> setups;
    std::vector<size_t> madeCases;
    for (size_t i = 0; i < std::size(cases); ++i)
        if (made[i]) {
            setups.push_back(autoRun(roots[i], photos, cases[i].hidden));
            madeCases.push_back(i);
        }
    const std::vector<programRun_t> runs = runPrograms(setups);
    std::vector<programRun_t> outcomes(std::size(cases));
    for (size_t k = 0; k < madeCases.size(); ++k)
        outcomes[madeCases[k]] = runs[k];

    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!made[i])
            continue;
        SCOPED_TRACE(cases[i].name);
        const programRun_t &o = outcomes[i];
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
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        EXPECT_TRUE(o.left[0].endsWith(".jpg")) << o.left[0].toStdString();
        EXPECT_EQ(QImage(roots[i] + "/out/" + o.left[0]).size(), QImage(photos[0]).size());
    }
    if (!noDevice.isEmpty())
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}

TEST(nodeTargetsProgram, anAutoRunNeverPutsItsResultOrHdrFileInPlaceOfANode)
{
    const QStringList photos = samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    for (const char *sub : {"cfg", "home", "tmp", "out", "nodes", "elsewhere"})
        ASSERT_TRUE(QDir(root).mkpath(sub));
    QString noDevice;
    const bool device = makeNullDeviceNode(root + "/nodes/null", &noDevice);
    fifoWatch fifo(root + "/out/fifo.jpg");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    ASSERT_TRUE(QFile::link(root + "/nodes/null", root + "/out/to-null.jpg"));
    ASSERT_TRUE(QFile::link(root + "/nodes/null", root + "/out/to-null.hdr"));
    // A link to a regular file elsewhere: the result replaces that file, and the link stays.
    {
        QFile old(root + "/elsewhere/result.jpg");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier result");
    }
    ASSERT_TRUE(QFile::link("../elsewhere/result.jpg", root + "/out/linked.jpg"));

    const struct {
        const char *name;
        QStringList outputs;
        QString refused; ///< the node's name the run must refuse; empty when the run writes
        bool needsDevice;
    } cases[] = {
        {"the result a FIFO", {"--output_fn=" + root + "/out/fifo.jpg"}, root + "/out/fifo.jpg", false},
        {"the result a link to a device",
         {"--output_fn=" + root + "/out/to-null.jpg"},
         root + "/out/to-null.jpg",
         true},
        {"the HDR file a link to a device",
         {"--output_dir=" + root + "/out", "--output_hdr_fn=" + root + "/out/to-null.hdr"},
         root + "/out/to-null.hdr",
         true},
        {"the result a link to a regular file", {"--output_fn=" + root + "/out/linked.jpg"}, QString(), false},
    };
    const auto entries = [&](const QString &folder) {
        return QDir(root + "/" + folder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    for (const auto &c : cases) {
        if (c.needsDevice && !device)
            continue;
        SCOPED_TRACE(c.name);
        const QStringList outBefore = entries("out"), nodesBefore = entries("nodes");
        const QString named = c.refused.isEmpty() ? root + "/out/linked.jpg" : c.refused;
        const nodeState_t before = nodeState(named);
        const nodeState_t deviceBefore = nodeState(root + "/nodes/null");
        const programRun_t o = runProgram(autoRun(root, photos, true, c.outputs));
        ASSERT_TRUE(o.ended) << "the run waited; stderr: " << o.err.constData();
        EXPECT_EQ(nodeState(named), before);
        EXPECT_EQ(nodeState(root + "/nodes/null"), deviceBefore);
        EXPECT_EQ(entries("nodes"), nodesBefore);
        const QList<QByteArray> lines = programLines(o.err);
        if (!c.refused.isEmpty()) {
            // The save fails with its own status and one line naming the file; nothing new is left.
            EXPECT_EQ(o.status, 4) << o.err.constData();
            ASSERT_EQ(lines.size(), 1) << o.err.constData();
            EXPECT_EQ(QString::fromLocal8Bit(lines[0]), "lumetra: " + c.refused + ": not a regular file");
            EXPECT_EQ(entries("out"), outBefore);
        } else {
            EXPECT_EQ(o.status, 0) << o.err.constData();
            EXPECT_TRUE(lines.isEmpty()) << o.err.constData();
            EXPECT_EQ(entries("out"), outBefore);
            EXPECT_EQ(QImage(root + "/elsewhere/result.jpg").size(), QImage(photos[0]).size());
            EXPECT_EQ(entries("elsewhere"), QStringList{"result.jpg"});
        }
    }
    EXPECT_EQ(fifo.readers(), 0) << "the FIFO was opened";
    if (!device)
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}

// A regular file named as the settings folder: nothing can be read from below it or written there,
// and the run says so before it goes on the defaults; the file stays as it was.
TEST(nodeTargetsProgram, anAutoRunNamesASettingsFolderThatIsAFile)
{
    const QStringList photos = samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
    const QString root = scratchDir();
    for (const char *sub : {"home", "tmp", "out"})
        ASSERT_TRUE(QDir(root).mkpath(sub));
    const QString notFolder = root + "/settings";
    writeFile(notFolder, "[General]\nLogToFile=2\n");
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "with the window");
        programSetup_t setup = autoRun(root, photos, hidden);
        setup.addedVariables.insert("LUMETRA_SETTINGS_DIR", notFolder);
        const programRun_t o = runProgram(setup);
        ASSERT_TRUE(o.ended) << o.err.constData();
        EXPECT_EQ(o.status, 0) << o.err.constData();
        const QList<QByteArray> lines = programLines(o.err);
        ASSERT_EQ(lines.size(), 1) << o.err.constData();
        EXPECT_EQ(QString::fromLocal8Bit(lines[0]),
                  "lumetra: warning: " + notFolder + ": the settings folder is not a folder: not read, not written");
        EXPECT_EQ(contentOf(notFolder), QByteArray("[General]\nLogToFile=2\n"));
        ASSERT_EQ(o.left.size(), 1) << o.left.join(", ").toStdString();
        QFile::remove(root + "/out/" + o.left[0]);
    }
}
