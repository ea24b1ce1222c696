#include "engine/platform/processEnd.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{
FILE *reportFile = nullptr;

void writeAtExit()
{
    std::fputs("exit handler\n", reportFile);
    std::fflush(reportFile);
}

void endWithBufferedText(const QByteArray &path)
{
    reportFile = std::fopen(path.constData(), "w");
    if (!reportFile)
        std::exit(1);
    std::atexit(writeAtExit);
    std::fputs("buffered line\n", reportFile); // still in the stream's buffer
    endProcessNow(3);
}
} // namespace

// The status reaches the parent, text still buffered in a C stream is written, and the exit
// handlers (those of the statics and of the libraries) do not run.
TEST(processEndDeathTest, endsWithItsStatusAfterFlushingAndWithoutExitHandlers)
{
    // Forked where it stands, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("report.txt");
    EXPECT_EXIT(endWithBufferedText(QFile::encodeName(path)), ::testing::ExitedWithCode(3), "");
    QFile report(path);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), QByteArray("buffered line\n"));
}
