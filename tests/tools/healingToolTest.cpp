/*
 * Checks the undo list of healingTool against real pixels: seven buffers of a 40 x 30 project get
 * a known pattern, are painted on, recorded through addUndoStep and compared after undo. The first
 * record covers the whole picture and a later one the rectangle of a stroke already painted, so
 * painting has to come before recording. Expected pictures are painted by plain loops into copies,
 * apart from the tool's own code. Other tests cut a record file short or lock the session folder,
 * then look at the list, the log and the picture.
 */
#include "gui/tools/healingTool.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/readOnlyFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QTemporaryFile>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
/// Level 0 of the seven buffers as plain bytes, in record order.
using picture_t = std::vector<std::vector<char>>;

class healingToolFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        processingProject *p = makeProject();
        // A failing ASSERT leaves SetUp at once and the test body is then not run, so no test
        // meets unfilled buffers or a null panel.
        ASSERT_FALSE(p->sessionPath.isEmpty());
        p->width = p->loadedWidth = 40;
        p->height = p->loadedHeight = 30;
        ASSERT_TRUE(p->makeProjectPyramids());
        healedBuffers(p, buffers);
        // A pattern with no repeats, so a rectangle restored at a wrong place shows.
        for (int k = 0; k < 7; ++k) {
            const int64_t n = buffers[k]->level0Bytes();
            // The k * 13 term tells the buffers apart and i / 251 shifts the 256-byte cycle of i *
            // 7. Byte 251 of buffer 1 gets 1757 + 13 + 1 = 1771, which the mask turns into 235.
            for (int64_t i = 0; i < n; ++i)
                buffers[k]->levels[0].ucData[i] = uint8_t((i * 7 + k * 13 + i / 251) & 0xff);
        }
        panel.reset(new healingTool(p, nullptr));
    }
    void TearDown() override
    {
        // The panel was built on the project pointer, so it goes before the base fixture tears
        // down.
        panel.reset();
        projectFixture::TearDown();
    }

    picture_t snapshot() const
    {
        picture_t out(7);
        for (int k = 0; k < 7; ++k) {
            const char *data = reinterpret_cast<const char *>(buffers[k]->levels[0].ucData);
            out[k].assign(data, data + buffers[k]->level0Bytes());
        }
        return out;
    }
    /// A stroke as the textbook sees it: every byte of the rectangle in all seven buffers set to v.
    static void paintInto(picture_t &picture, const pyramid *const *buffers, QRect r, char v)
    {
        for (int k = 0; k < 7; ++k) {
            // Rows are taken as packed, w * p bytes apart. For QRect(2, 3, 15, 10) at 12 bytes per
            // pixel the first row starts at (3 * 40 + 2) * 12 = 1464 and 180 bytes are set.
            // Nothing is clipped, so r must lie inside the picture.
            const int p = buffers[k]->channels * buffers[k]->bytesPerSample, w = buffers[k]->levels[0].width;
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memset(picture[k].data() + (int64_t(y) * w + r.left()) * p, v, size_t(r.width()) * p);
        }
    }
    /// The same stroke painted into the project, then recorded as the view reports it.
    void stroke(QRect r, char v)
    {
        picture_t now = snapshot();
        paintInto(now, buffers, r, v);
        for (int k = 0; k < 7; ++k)
            std::memcpy(buffers[k]->levels[0].ucData, now[k].data(), now[k].size());
        panel->addUndoStep(r);
    }
    static QByteArray checksum(const picture_t &picture)
    {
        // Comparing digests keeps a failure message to two short strings instead of whole buffers.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (const auto &b : picture)
            hash.addData(b.data(), int(b.size()));
        return hash.result().toHex();
    }
    QStringList sessionFiles() const { return QDir(project->sessionPath).entryList(QDir::Files); }

    pyramid *buffers[7] = {};
    std::unique_ptr<healingTool> panel;
};
} // namespace

TEST_F(healingToolFixture, EnteringStoresTheWholeImageOfEverySevenBuffers)
{
    const QStringList before = sessionFiles();
    panel->addUndoStep(QRect(0, 0, 40, 30));
    ASSERT_EQ(panel->undoList.size(), 1);
    const healingUndoRecord_t &r = panel->undoList[0];
    // The stored ends are exclusive: x2 is 40 here, while QRect::right() would give 39.
    EXPECT_EQ(QList<int>({r.x1, r.y1, r.x2, r.y2}), QList<int>({0, 0, 40, 30}));
    const int bytesPerPixel[7] = {12, 2, 2, 2, 2, 2, 2}; // float RGB, signed detail, five planes
    const picture_t now = snapshot();
    for (int k = 0; k < 7; ++k) {
        ASSERT_NE(r.files[k], nullptr);
        // Asking for the name gives the file one in the session folder (it may be created unnamed).
        EXPECT_TRUE(r.files[k]->fileName().startsWith(project->sessionPath));
        // Reading through a second handle shows that the bytes have reached the file and do not
        // just sit in the writer's buffer.
        QFile copy(r.files[k]->fileName());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray content = copy.readAll();
        EXPECT_EQ(content.size(), 40 * 30 * bytesPerPixel[k]);
        EXPECT_EQ(content, QByteArray(now[k].data(), int(now[k].size()))) << "buffer " << k;
    }
    // Counted after the fileName() calls above, since a file without a name would be absent from
    // the listing.
    EXPECT_EQ(sessionFiles().size(), before.size() + 7);
    panel->clearUndo();
    EXPECT_EQ(sessionFiles(), before);
}

TEST_F(healingToolFixture, UndoAfterThreeOverlappingStrokesGivesThePictureAfterTheSecond)
{
    const picture_t start = snapshot();
    panel->addUndoStep(QRect(0, 0, 40, 30));
    // The third stroke overlaps both others and untouched ground. Undoing it must turn pixel (12,
    // 10) from 0x42 to 0x41, pixel (5, 5) to 0x40 and pixel (32, 22) back to the starting pattern.
    const QRect strokes[3] = {QRect(2, 3, 15, 10), QRect(10, 8, 20, 12), QRect(5, 5, 30, 20)};
    for (int i = 0; i < 3; ++i)
        stroke(strokes[i], char(0x40 + i));
    // The reference is the starting picture with the first two strokes painted by plain loops.
    picture_t reference = start;
    paintInto(reference, buffers, strokes[0], 0x40);
    paintInto(reference, buffers, strokes[1], 0x41);
    ASSERT_EQ(panel->undoList.size(), 4);
    panel->undoButton->setEnabled(true);
    panel->undo();
    EXPECT_EQ(checksum(snapshot()), checksum(reference));
    EXPECT_EQ(panel->undoList.size(), 3);
    EXPECT_TRUE(panel->undoButton->isEnabled());

    panel->undoAll();
    EXPECT_EQ(checksum(snapshot()), checksum(start));
    EXPECT_EQ(panel->undoList.size(), 1);
    for (QPushButton *button : {panel->undoButton, panel->resetButton, panel->applyButton})
        EXPECT_FALSE(button->isEnabled());
}

TEST_F(healingToolFixture, EmptyOrOutsideStrokeRectanglesAreSkippedAndTheListKept)
{
    panel->addUndoStep(QRect(0, 0, 40, 30));
    stroke(QRect(1, 1, 5, 5), 0x22);
    // No width, no height, a null rectangle, one beyond the top left and one beyond the right
    // edge: none has a pixel inside the picture.
    const QRect rects[] = {QRect(5, 5, 0, 10), QRect(5, 5, 10, 0), QRect(), QRect(-20, -20, 5, 5), QRect(50, 2, 4, 4)};
    for (const QRect &r : rects) {
        debugLogCapture log;
        panel->addUndoStep(r);
        EXPECT_EQ(panel->undoList.size(), 2) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_TRUE(log.text().contains("healingTool::addUndoStep: empty rectangle")) << log.text().toStdString();
    }
    // A stroke running over the edge keeps its inside part.
    panel->addUndoStep(QRect(35, 25, 10, 10));
    // Unclipped, the rectangle would end at 45, 35. It goes straight to addUndoStep because
    // paintInto would write past the buffers.
    ASSERT_EQ(panel->undoList.size(), 3);
    EXPECT_EQ(panel->undoList.last().x2, 40);
    EXPECT_EQ(panel->undoList.last().y2, 30);
}

TEST_F(healingToolFixture, AFailedReadStopsTheUndoAndKeepsPicturesAndList)
{
    panel->addUndoStep(QRect(0, 0, 40, 30));
    stroke(QRect(2, 2, 10, 10), 0x31);
    stroke(QRect(6, 6, 10, 10), 0x32);
    const picture_t painted = snapshot();
    // The detail layer's copy of the first stroke is lost (a disk that filled, a cleaner at work).
    ASSERT_TRUE(panel->undoList[1].files[1]->resize(7));
    QStringList errors;
    QObject::connect(panel.get(), &healingTool::undoFailed, [&](const QString &t) { errors << t; });
    debugLogCapture log;
    panel->undoButton->setEnabled(true);
    panel->undo();
    // Whatever was read before the failure must not have reached the picture.
    EXPECT_EQ(checksum(snapshot()), checksum(painted));
    EXPECT_EQ(panel->undoList.size(), 3);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(log.text().contains("healingTool::undoStep: record 1, buffer 1 cannot be read back"))
        << log.text().toStdString();
    EXPECT_TRUE(panel->undoButton->isEnabled());
}

TEST_F(healingToolFixture, ReadOnlySessionFolderClearsTheListWithTheLoggedLines)
{
    panel->addUndoStep(QRect(0, 0, 40, 30));
    stroke(QRect(2, 2, 10, 10), 0x31);
    ASSERT_EQ(panel->undoList.size(), 2);
    QString folder = project->sessionPath;
    folder.chop(1);
    readOnlyFolder locked(folder);
    // With the folder still writable, storing would succeed and the checks below would mean
    // nothing.
    if (!locked.ready())
        GTEST_SKIP() << locked.why();
    debugLogCapture log;
    stroke(QRect(8, 8, 10, 10), 0x32);
    // The two good records go as well: without one for the new stroke, the last record would no
    // longer match the present picture.
    EXPECT_TRUE(panel->undoList.isEmpty());
    const QString expected = QString("healingTool::storeForUndo: open() failed (%1)\n").arg(project->sessionPath);
    EXPECT_TRUE(log.text().contains(expected)) << log.text().toStdString();
    // Undo now has nothing to replay and leaves the picture alone.
    const picture_t painted = snapshot();
    panel->undo();
    EXPECT_EQ(checksum(snapshot()), checksum(painted));
}
