/*
 * Runs the file helpers on real folders, links, FIFOs and, where one can be made, a null device
 * node. The tests build a small tree in scratch folders, call a helper, then check its result and
 * also what is left on disk, since a refusal must leave things as they were. Entry counts reveal
 * leftover temporary files, node states taken before a call reveal a replaced link or device, and
 * the FIFO's reader count reveals an unwanted open. Cases that need a device or a locked folder
 * are skipped where the system does not allow them.
 */
#include "engine/core/fileSystem.h"
#include "engine/platform/stagedFile.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/fifoWatch.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/specialNode.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace
{
// Opening with WriteOnly empties a file that already exists, so this replaces content and does not
// just update a time. A failed ASSERT leaves this helper alone; the calling test runs on.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Hidden and System are needed for the count to be complete: without them dot files, FIFOs,
// devices and dangling links would be missed, and a leftover could pass unseen.
int entryCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size());
}
} // namespace

TEST(isValidFileName, rulesTable)
{
    // The length limit is 128 characters, so 129 is refused. Device names are refused whatever
    // their case, with an extension, and with spaces around them as in " nul .txt"; a superscript
    // two counts as a digit after LPT. The match is on the whole base name: COM0, COM10 and
    // "console" are ordinary names.
    const struct {
        QString name;
        bool valid;
    } rows[] = {
        {"a", true},
        {QString(128, 'n'), true},
        {QString(129, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"name.", false},
        {"name ", false},
        {"what?.jpg", false},
        {"tab\there", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a*b", false},
        {"con.txt", false},
        {"Com1.jpg", false},
        {"LPT" + QString(QChar(0x00B2)), false},
        {" nul .txt", false},
        {"CONIN$", false},
        {"conout$.log", false},
        {"aux", false},
        {"PRN.tif", false},
        {"COM0.jpg", true},
        {"COM10.jpg", true},
        {"console.txt", true},
        {"LPT9", false},
        {"résumé #1-x_y.jpg", true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(isValidFileName(row.name), row.valid) << row.name.toStdString();
}

TEST(safeChildPath, staysInsideTheFolder)
{
    const QString folder = scratchDir();
    // The result is built on the canonical folder, so the expected paths must be too; the scratch
    // folder may itself be reached through a link.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString outside = scratchDir();
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    touch(folder + "/existing.jpg");
    touch(outside + "/target.jpg");
    ASSERT_TRUE(QFile::link(outside + "/target.jpg", folder + "/link.jpg"));
    // An existence check follows links and reports this one as absent, so a link has to be
    // recognised as such to be refused here.
    ASSERT_TRUE(QFile::link(outside + "/absent.jpg", folder + "/dangling.jpg"));

    // Still holding this text after the refusals below shows that a failed call does not write to
    // the output.
    QString out = "untouched";
    EXPECT_FALSE(safeChildPath(folder, QString(256, 'a'), out));
    EXPECT_FALSE(safeChildPath(folder, "..", out));
    EXPECT_FALSE(safeChildPath(folder, "a/b", out));
    // An existing subfolder is refused as a child, whereas an existing regular file is accepted
    // further down.
    EXPECT_FALSE(safeChildPath(folder, "sub", out));
    EXPECT_FALSE(safeChildPath(folder, "link.jpg", out));
    EXPECT_FALSE(safeChildPath(folder, "dangling.jpg", out));
    EXPECT_FALSE(safeChildPath("", "a.jpg", out));
    // The folder must exist and be a folder; a missing one and a regular file in its place are
    // both refused.
    EXPECT_FALSE(safeChildPath(folder + "/missing", "a.jpg", out));
    EXPECT_FALSE(safeChildPath(folder + "/existing.jpg", "a.jpg", out));
    EXPECT_EQ(out, "untouched");

    // 255 characters are accepted and 256 refused, a wider limit than the 128 of isValidFileName.
    EXPECT_TRUE(safeChildPath(folder, QString(255, 'a'), out));
    EXPECT_EQ(out, canonical + "/" + QString(255, 'a'));
    EXPECT_TRUE(safeChildPath(folder, "existing.jpg", out));
    EXPECT_EQ(out, canonical + "/existing.jpg");

    // A folder reached through a link is resolved to its real place.
    const QString linkedFolder = outside + "/linkedFolder";
    ASSERT_TRUE(QFile::link(folder, linkedFolder));
    EXPECT_TRUE(safeChildPath(linkedFolder, "new.jpg", out));
    EXPECT_EQ(out, canonical + "/new.jpg");
}

TEST(removeDirectory, leavesWhatALinkPointsToIntact)
{
    const QString outside = scratchDir();
    touch(outside + "/keep.txt");
    ASSERT_TRUE(QDir(outside).mkdir("inner"));
    touch(outside + "/inner/keep2.txt");

    const QString tree = scratchDir() + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree + "/a/b"));
    touch(tree + "/a/b/file.bin");
    touch(tree + "/top.txt");
    // A removal that followed this link would go on into the outside folder and delete keep.txt
    // and inner/keep2.txt. The link itself has to be removed as an entry of the tree.
    ASSERT_TRUE(QFile::link(outside, tree + "/a/linkToOutside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/fileLink"));

    // True removes the top folder along with its contents; false empties it and leaves it
    // standing.
    EXPECT_TRUE(removeDirectory(tree, true));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/inner/keep2.txt"));
}

TEST(removeDirectory, refusesALinkAsTheTopFolder)
{
    const QString outside = scratchDir();
    touch(outside + "/keep.txt");
    const QString link = scratchDir() + "/link";
    ASSERT_TRUE(QFile::link(outside, link));
    // Links inside a tree are removed, but one given as the top is refused in both modes, and
    // neither the link nor its target changes.
    EXPECT_FALSE(removeDirectory(link, true));
    EXPECT_FALSE(removeDirectory(link, false));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(removeDirectory, keepsTheFolderWhenAsked)
{
    const QString folder = scratchDir();
    ASSERT_TRUE(QDir(folder).mkpath("x/y"));
    touch(folder + "/x/y/z");
    // A listing without hidden entries would skip this file, and the folder would not end up
    // empty.
    touch(folder + "/.hidden");
    EXPECT_TRUE(removeDirectory(folder, false));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(entryCount(folder), 0);
    EXPECT_TRUE(removeDirectory(folder, false)); // an empty folder is fine
}

TEST(removeDirectory, anEmptiedFolderKeepsOnlyTheNamedFileAtItsTop)
{
    const QString outside = scratchDir();
    touch(outside + "/target");
    const QString folder = scratchDir();
    ASSERT_TRUE(QDir(folder).mkpath("sub"));
    touch(folder + "/owner.pid");
    // The name to keep counts at the top level alone, so this second owner.pid goes together with
    // its subfolder.
    touch(folder + "/sub/owner.pid");
    touch(folder + "/other");
    // A folder or a link of that name is no file to keep.
    const QString second = scratchDir();
    ASSERT_TRUE(QDir(second).mkpath("owner.pid/inner"));
    const QString third = scratchDir();
    ASSERT_TRUE(QFile::link(outside + "/target", third + "/owner.pid"));

    EXPECT_TRUE(removeDirectory(folder, false, "owner.pid"));
    // One entry left means that "other" and the whole of "sub" were removed, while the regular
    // file of that name stayed.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"owner.pid"});
    EXPECT_TRUE(removeDirectory(second, false, "owner.pid"));
    EXPECT_EQ(entryCount(second), 0);
    EXPECT_TRUE(removeDirectory(third, false, "owner.pid"));
    EXPECT_EQ(entryCount(third), 0);
    // The link called owner.pid was removed, not the file it led to.
    EXPECT_TRUE(QFileInfo::exists(outside + "/target"));
    // Removing the folder itself takes the file with it.
    EXPECT_TRUE(removeDirectory(folder, true, "owner.pid"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(removeDirectory, depthLimit)
{
    // Level 0 is the folder given; 64 levels below it are allowed, a 65th is refused.
    auto build = [](const QString &top, int levels) {
        QString path = top;
        for (int i = 0; i < levels; ++i)
            path += "/d";
        EXPECT_TRUE(QDir().mkpath(path));
    };
    const QString deep = scratchDir() + "/deep";
    // The folder "deep" is level 0, so 64 appended parts reach exactly the deepest level allowed.
    build(deep, 64);
    EXPECT_TRUE(removeDirectory(deep, true));
    EXPECT_FALSE(QFileInfo::exists(deep));

    const QString tooDeep = scratchDir() + "/tooDeep";
    build(tooDeep, 65);
    EXPECT_FALSE(removeDirectory(tooDeep, true));
    // One level more makes the call report failure with the top folder still present.
    EXPECT_TRUE(QFileInfo::exists(tooDeep));
}

TEST(removeDirectory, refusesEmptyAndDotPaths)
{
    const QString folder = scratchDir();
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    // With true as the second argument, accepting one of the dot paths would mean deleting the
    // working folder or a folder above it, so they must be refused before anything is removed.
    EXPECT_FALSE(removeDirectory("", true));
    EXPECT_FALSE(removeDirectory(".", true));
    EXPECT_FALSE(removeDirectory("..", true));
    EXPECT_FALSE(removeDirectory("../..", true));
    EXPECT_FALSE(removeDirectory("sub/../..", true)); // cleaned to ".."
    // A folder that does not exist is a failure, not a removal with nothing to do.
    EXPECT_FALSE(removeDirectory(folder + "/missing", true));
    EXPECT_TRUE(QFileInfo(folder + "/sub").isDir());
}

TEST(isDirWritable, writableAndMissing)
{
    const QString folder = scratchDir();
    EXPECT_TRUE(isDirWritable(folder));
    // Whatever the check does to find out, it must leave no entry behind.
    EXPECT_EQ(entryCount(folder), 0);
    EXPECT_FALSE(isDirWritable(""));
    EXPECT_FALSE(isDirWritable(folder + "/missing"));
}

TEST(isDirWritable, readOnlyFolder)
{
    const QString folder = scratchDir();
    readOnlyFolder locked(folder);
    // If the folder could not be locked, a writable result would prove nothing, so the test is
    // skipped with the reason.
    if (!locked.ready())
        GTEST_SKIP() << locked.why();
    EXPECT_FALSE(isDirWritable(folder));
    EXPECT_EQ(entryCount(folder), 0);
}

TEST(listPresetFiles, subfoldersAndOrder)
{
    const QString folder = scratchDir();
    touch(folder + "/b.lmsx");
    touch(folder + "/A.LMSX");
    touch(folder + "/note.txt");
    ASSERT_TRUE(QDir(folder).mkpath("Portraits/Deeper"));
    touch(folder + "/Portraits/b.lmsx");
    touch(folder + "/Portraits/Deeper/c.lmsx");

    // The old entry has to disappear: the list is replaced, not added to.
    QStringList list{"stale"};
    listPresetFiles(true, QDir(folder), list);
    EXPECT_EQ(list, QStringList({"A.LMSX", "b.lmsx"}));

    list.clear();
    // False also looks into subfolders, but one level down and no further: Portraits/b.lmsx is
    // listed with its relative path, and Portraits/Deeper/c.lmsx is not. Capitals sort before
    // small letters, which puts "Portraits" ahead of "b.lmsx".
    listPresetFiles(false, QDir(folder), list);
    EXPECT_EQ(list, QStringList({"A.LMSX", "Portraits/b.lmsx", "b.lmsx"}));
}

TEST(listPresetFiles, keepsAtMost512SortedCaseSensitively)
{
    const QString folder = scratchDir();
    for (int i = 0; i < 300; ++i) {
        // The number is padded to three digits, as in p007, so that sorting by text agrees with
        // sorting by number.
        touch(QString("%1/p%2.lmsx").arg(folder).arg(i, 3, 10, QChar('0')));
        touch(QString("%1/Q%2.lmsx").arg(folder).arg(i, 3, 10, QChar('0')));
    }
    QStringList list;
    listPresetFiles(true, QDir(folder), list);
    ASSERT_EQ(list.size(), 512);
    // Gathered ignoring case (p000..p299, then Q000..), cut after 512, then sorted with capitals first.
    EXPECT_EQ(list.first(), "Q000.lmsx");
    // 600 files exist and 512 are kept: all 300 with p, then 212 with Q. After the final sort Q000
    // to Q211 fill positions 0 to 211, and the p names fill 212 to 511.
    EXPECT_EQ(list.at(211), "Q211.lmsx");
    EXPECT_EQ(list.at(212), "p000.lmsx");
    EXPECT_EQ(list.last(), "p299.lmsx");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST(uniqueFileName, countsUpInTheFolderOnly)
{
    const QString folder = scratchDir();
    EXPECT_EQ(uniqueFileName("result", folder, "_"), "result");
    touch(folder + "/result");
    touch(folder + "/result_0");
    // The counter starts at 0 and takes the first free number; "result" and "result_0" are taken,
    // so 1 is next.
    EXPECT_EQ(uniqueFileName("result", folder, "_"), "result_1");
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    // A folder of that name makes it taken just as a file does.
    EXPECT_EQ(uniqueFileName("sub", folder, "-"), "sub-0");

    const QString other = scratchDir();
    const QString previous = QDir::currentPath();
    // The working folder now holds a "result" while the folder asked about does not. A lookup by
    // bare name would find the wrong one and add a number.
    QDir::setCurrent(folder);
    EXPECT_EQ(uniqueFileName("result", other, "_"), "result");
    // The working folder belongs to the whole process, so it is put back for the tests that run
    // after this one.
    QDir::setCurrent(previous);
}

TEST(fileSystem, fileNameCharsAndDiskSpace)
{
    // Letters of other scripts, digits, spaces, "#", "-" and "_" stay, while ".", "/" and ":" each
    // become "_". A dot is replaced too, so an extension has to be added after this call.
    EXPECT_EQ(toFileNameChars(QString::fromUtf8("Ünï ΩЖ 12#a-b_c.d/e:f")), QString::fromUtf8("Ünï ΩЖ 12#a-b_c_d_e_f"));
    // An unknown volume gives 0, which a caller can't tell from a full disk by the free space
    // alone.
    EXPECT_EQ(diskFreeMB("/definitely/not/a/volume/here"), 0.0);
    EXPECT_EQ(diskTotalMB("/definitely/not/a/volume/here"), 0.0);
    EXPECT_GT(diskTotalMB(scratchDir()), 0.0);
    EXPECT_LE(diskFreeMB(scratchDir()), diskTotalMB(scratchDir()));
}

TEST(fileSystem, replaceFileContentsSwapsInOneStep)
{
    const QString folder = scratchDir();
    const QString target = folder + "/project.lmpx";
    touch(target, "old");
    ASSERT_TRUE(replaceFileContents(target, "new content"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new content"));
    // A single entry shows that no temporary file stays beside the target.
    EXPECT_EQ(entryCount(folder), 1);
    // The missing parent folder is not created; the write fails.
    EXPECT_FALSE(replaceFileContents(folder + "/missing/x", "data"));
}

TEST(replaceableTarget, followsLinksToARegularFileAndRefusesEveryOtherNode)
{
    const QString folder = scratchDir();
    QDir().mkpath(folder + "/inner");
    QDir().mkpath(folder + "/folder");
    touch(folder + "/inner/real.txt", "old");
    touch(folder + "/plain.txt", "old");
    fifoWatch fifo(folder + "/fifo");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    QString noDevice;
    // Making a device node can be refused by the system, so the result is kept and decides which
    // rows run.
    const bool device = makeNullDeviceNode(folder + "/null", &noDevice);
    // A relative link is resolved from the folder that holds the link, not from the working
    // folder. The name "chain" therefore goes through "relative" to inner/real.txt in two steps.
    ASSERT_TRUE(QFile::link("inner/real.txt", folder + "/relative"));
    ASSERT_TRUE(QFile::link("relative", folder + "/chain"));
    ASSERT_TRUE(QFile::link(folder + "/inner/real.txt", folder + "/absolute"));
    ASSERT_TRUE(QFile::link("new.txt", folder + "/dangling"));
    ASSERT_TRUE(QFile::link("fifo", folder + "/to-fifo"));
    ASSERT_TRUE(QFile::link("null", folder + "/to-null"));
    ASSERT_TRUE(QFile::link("to-null", folder + "/chain-to-null"));
    ASSERT_TRUE(QFile::link("folder", folder + "/to-folder"));
    // These two links point to each other and never reach a file, so the search for the end must
    // give up and refuse.
    ASSERT_TRUE(QFile::link("loop-b", folder + "/loop-a"));
    ASSERT_TRUE(QFile::link("loop-a", folder + "/loop-b"));

    // Where the system itself would write through each name: the path of the regular file or of the
    // file a write would make, or nothing at all.
    const struct {
        const char *name;
        bool needsDevice;
        QString destination; ///< empty: refused
    } cases[] = {
        {"plain.txt", false, folder + "/plain.txt"},
        {"missing.txt", false, folder + "/missing.txt"},
        {"relative", false, folder + "/inner/real.txt"},
        {"chain", false, folder + "/inner/real.txt"},
        {"absolute", false, folder + "/inner/real.txt"},
        {"dangling", false, folder + "/new.txt"},
        {"fifo", false, {}},
        {"to-fifo", false, {}},
        {"folder", false, {}},
        {"to-folder", false, {}},
        {"loop-a", false, {}},
        {"null", true, {}},
        {"to-null", true, {}},
        {"chain-to-null", true, {}},
    };
    for (const auto &c : cases) {
        if (c.needsDevice && !device)
            continue;
        SCOPED_TRACE(c.name);
        // A refusal has to leave this text in place; the rows with an empty destination check for
        // it.
        QString destination = "unchanged";
        EXPECT_EQ(replaceableTarget(folder + "/" + c.name, destination), !c.destination.isEmpty());
        EXPECT_EQ(destination, c.destination.isEmpty() ? QString("unchanged") : c.destination);
        // The kernel's own answer for a regular file at the end of the links.
        if (!c.destination.isEmpty() && QFileInfo::exists(c.destination)) {
            // Names whose file does not exist yet are left out, because canonicalFilePath is empty
            // for them and would compare nothing.
            EXPECT_EQ(QFileInfo(c.destination).canonicalFilePath(),
                      QFileInfo(folder + "/" + c.name).canonicalFilePath());
        }
    }
    // The FIFO must be recognised without being opened, since opening one for reading can block
    // until a writer comes.
    EXPECT_EQ(fifo.readers(), 0);
    // The skip stands at the end so that the other rows have run before the test is reported as
    // skipped.
    if (!device)
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}

TEST(replaceFileContents, throughALinkTheFileItNamesIsReplacedAndTheLinkStays)
{
    const QString folder = scratchDir();
    const QString other = scratchDir();
    touch(other + "/real.lmsx", "old");
    ASSERT_TRUE(QFile::link(other + "/real.lmsx", folder + "/preset.lmsx"));
    ASSERT_TRUE(QFile::link("preset.lmsx", folder + "/second.lmsx"));
    // Both states are taken before the write, to compare the links with themselves afterwards.
    const nodeState_t link = nodeState(folder + "/preset.lmsx");
    const nodeState_t second = nodeState(folder + "/second.lmsx");

    // The write goes through second.lmsx and preset.lmsx to real.lmsx in the other folder. A
    // rename onto the given name would put a regular file where the link was and leave the real
    // file with its old content.
    ASSERT_TRUE(replaceFileContents(folder + "/second.lmsx", "new content"));
    EXPECT_EQ(nodeState(folder + "/preset.lmsx"), link) << nodeState(folder + "/preset.lmsx").describe().toStdString();
    EXPECT_EQ(nodeState(folder + "/second.lmsx"), second);
    QFile file(other + "/real.lmsx");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new content"));
    // The temporary file was made beside the file it replaced, and is gone.
    EXPECT_EQ(entryCount(folder), 2);
    EXPECT_EQ(entryCount(other), 1);

    // A link to nothing yet: the file it names is made, and the link stays.
    ASSERT_TRUE(QFile::link("made.lmsx", folder + "/dangling.lmsx"));
    // The target name is relative, so the new file appears beside the link in the same folder.
    ASSERT_TRUE(replaceFileContents(folder + "/dangling.lmsx", "made"));
    EXPECT_TRUE(QFileInfo(folder + "/dangling.lmsx").isSymLink());
    QFile made(folder + "/made.lmsx");
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), QByteArray("made"));
}

TEST(replaceFileContents, neverPutsAFileInPlaceOfAFifoADeviceOrAFolder)
{
    const QString folder = scratchDir();
    // The capture has to exist before the first refusal, as the messages are looked up inside the
    // loop.
    debugLogCapture log;
    fifoWatch fifo(folder + "/fifo");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    QString noDevice;
    const bool device = makeNullDeviceNode(folder + "/null", &noDevice);
    QDir().mkpath(folder + "/folder");
    QStringList names = {"fifo", "to-fifo", "folder", "to-folder"};
    ASSERT_TRUE(QFile::link(folder + "/fifo", folder + "/to-fifo"));
    ASSERT_TRUE(QFile::link("folder", folder + "/to-folder"));
    if (device) {
        ASSERT_TRUE(QFile::link(folder + "/null", folder + "/to-null"));
        names << "null"
              << "to-null";
    }
    // Taken after the nodes and links are made, so a later difference can come only from the write
    // attempts.
    const QStringList before =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + "/" + name;
        const nodeState_t node = nodeState(path);
        // For a link this is the node at its end; for a plain name it is the same node as above.
        // Both must survive the attempts.
        const nodeState_t end = nodeState(QFileInfo(path).canonicalFilePath());
        EXPECT_FALSE(replaceFileContents(path, "[General]\nCurrentVersion=3.20\n"));
        stagedFile staged(path);
        // The staged file is tried on its own as well, because it exposes the reason for the
        // refusal, which the plain true or false above does not.
        EXPECT_FALSE(staged.create());
        // A folder has the system's word for it.
        EXPECT_EQ(staged.failureText(), name.endsWith("folder") ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                                                : QString("not a regular file"));
        EXPECT_TRUE(staged.temporaryPath().isEmpty());
        EXPECT_EQ(nodeState(path), node) << nodeState(path).describe().toStdString();
        EXPECT_EQ(nodeState(QFileInfo(path).canonicalFilePath()), end) << end.describe().toStdString();
        // The quotes tie the message to this very path: the text for "to-fifo" does not contain
        // the quoted path of "fifo".
        EXPECT_TRUE(log.text().contains("'" + path + "' is not a regular file: not written"))
            << log.text().toStdString();
    }
    // No temporary file was left, and nothing in the folder was opened.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), before);
    // The listing above does not look inside the subfolder, so a temporary file put there is
    // checked for separately.
    EXPECT_TRUE(QDir(folder + "/folder").isEmpty());
    EXPECT_EQ(fifo.readers(), 0);
    if (!device)
        GTEST_SKIP() << "device cases left out: " << noDevice.toStdString();
}

TEST(readRegularFile, onlyRegularFilesAndNoMoreThanTheLimit)
{
    const QString folder = scratchDir();
    const QByteArray text = "0123456789";
    touch(folder + "/ten.txt", text);
    touch(folder + "/empty.txt", QByteArray());
    QDir().mkpath(folder + "/folder");
    QFile::link(folder + "/ten.txt", folder + "/link-to-ten");
    // This device never runs out of bytes. The link has to be judged by what it leads to, or the
    // read would end at the limit with the wrong cause.
    QFile::link("/dev/zero", folder + "/link-to-zero");
    fifoWatch fifo(folder + "/fifo");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    // The kernel reports a size of 0 for this file, which has far more than 16 bytes to read.
    const QString procFile = "/proc/self/maps";

    // The limit is inclusive: ten bytes pass with 10 and fail with 9, and an empty file passes
    // with 0. The first /proc row shows that the reported size can't be relied on: the limit must
    // also hold against the bytes really read.
    const struct {
        QString path;
        qint64 limit;
        bool read;
        QByteArray content;
        QString cause;
    } cases[] = {
        {folder + "/ten.txt", 10, true, text, {}},
        {folder + "/ten.txt", 9, false, {}, "larger than 9 bytes"},
        {folder + "/empty.txt", 0, true, {}, {}},
        {folder + "/link-to-ten", 100, true, text, {}},
        {folder + "/missing.txt", 100, false, {}, "no such file"},
        {folder + "/folder", 100, false, {}, "not a regular file"},
        {folder + "/link-to-zero", 1024 * 1024, false, {}, "not a regular file"},
        {folder + "/fifo", 100, false, {}, "not a regular file"},
        {"/dev/null", 100, false, {}, "not a regular file"},
        {procFile, 16, false, {}, "larger than 16 bytes"},
        {procFile, 16 * 1024 * 1024, true, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Refused rows expect empty data, so old content must be cleared even when nothing is
        // read.
        QByteArray data = "left over";
        QString cause;
        EXPECT_EQ(readRegularFile(c.path, c.limit, data, &cause), c.read);
        EXPECT_EQ(cause, c.cause);
        // The memory map differs from run to run, so a successful read of it is checked for one
        // known entry instead of an exact text.
        if (c.path != procFile || !c.read)
            EXPECT_EQ(data, c.content);
        else
            EXPECT_TRUE(data.contains("[stack]")) << data.left(200).constData();
        // The kind alone, as a photo is checked before a decoder opens it: the size is no matter.
        const bool regular = c.read || c.cause.startsWith("larger");
        QString kindCause;
        EXPECT_EQ(isRegularFile(c.path, &kindCause), regular);
        EXPECT_EQ(kindCause, regular ? QString() : c.cause);
    }
    EXPECT_EQ(fifo.readers(), 0) << "the FIFO was opened for reading";
}
