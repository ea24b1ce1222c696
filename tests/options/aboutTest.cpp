/*
 * Checks what the About box and the licence windows show. The version decoders are tested on fixed
 * numbers first; then the text of a real About box is compared with what pkg-config reports for
 * the same libraries, and with the debug log. The comparison is skipped if pkg-config doesn't know
 * one of the packages.
 */
#include "tests/options/optionsTestSupport.h"

#include "engine/options/libraryVersions.h"
#include "gui/options/about.h"
#include "gui/options/license.h"
#include "gui/options/qtLicense.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace
{
/// A library's version as its development package states it (pkg-config): the reference the
/// About box's run-time versions are held against.
QString packageVersion(const QString &package)
{
    // A failed command gives an empty string, on which the test below skips. The output ends in a
    // line break, which has to go before the text is searched for.
    QByteArray out;
    if (!runCommand("pkg-config", {"--modversion", package}, &out, false))
        return QString();
    return QString::fromLatin1(out).trimmed();
}
} // namespace

TEST(libraryVersions, encodedNumbers)
{
    // The last digit is the patch level and the two before it the minor version: 2091 splits into
    // 2, 09 and 1. The JPEG XL numbers use three digits a part, so 1002003 is 1, 002 and 003.
    EXPECT_EQ(lcmsVersionText(2140), "2.14.0");
    EXPECT_EQ(lcmsVersionText(2091), "2.9.1");
    EXPECT_EQ(jxlVersionText(7000), "0.7.0");
    EXPECT_EQ(jxlVersionText(1002003), "1.2.3");
    EXPECT_EQ(jxlVersionText(0), QString::fromUtf8("\u2013")) << "a library that could not be opened";
}

TEST_F(optionsFixture, aboutShowsTheLinkedVersionsAndLogsThemAtEveryShow)
{
    startStore();
    // The order matters: the checks below read `expected` by position.
    const QStringList packages{"lcms2", "libopenjp2", "libjxl", "OpenEXR", "libraw_r"};
    QStringList expected;
    for (const QString &p : packages) {
        QString version = packageVersion(p);
        if (version.isEmpty())
            GTEST_SKIP() << "pkg-config does not know " << p.toStdString();
        if (version.count('.') == 1) // "2.14" is release 2.14.0
            version += ".0";
        expected.append(version);
    }
    // Capturing starts before the box is made, so the first show is in the log too.
    debugLogCapture log;
    about box(nullptr, nullptr);
    box.show();
    QCoreApplication::processEvents();
    const QString line = box.versionsLabel->text();
    EXPECT_TRUE(line.startsWith("Versions:\nQt: " + QString(qVersion()) + ", ")) << line.toStdString();
    EXPECT_TRUE(line.contains("LCMS: " + expected[0] + ",")) << line.toStdString();
    EXPECT_TRUE(line.contains("OpenJPEG: " + expected[1] + "\n")) << line.toStdString();
    EXPECT_TRUE(line.contains("JPEG XL: " + expected[2] + ",")) << line.toStdString();
    EXPECT_TRUE(line.contains("OpenEXR: " + expected[3] + ",")) << line.toStdString();
    EXPECT_TRUE(line.contains("LIBRAW: " + expected[4].section('.', 0, 1))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QString::fromUtf8("UltraHDR: \u2013"))) << "not part of this program";
    // Shown a second time, the box must log the same line again, hence the count of 2.
    box.hide();
    box.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.text().count(line), 2) << log.text().toStdString();
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        box.grab().save(QString::fromLocal8Bit(keep) + "/about.png");
}

TEST(licenseViewers, showTheirTextsWithTheirButtons)
{
    license programLicense(nullptr);
    qtLicense toolkitLicense(nullptr);
    EXPECT_TRUE(programLicense.text->toPlainText().startsWith("LUMETRA 3 - LICENSE AGREEMENT"));
    EXPECT_TRUE(toolkitLicense.text->toPlainText().contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    EXPECT_TRUE(programLicense.text->isReadOnly());
    EXPECT_EQ(programLicense.button->text(), "Close");
    EXPECT_EQ(toolkitLicense.button->text(), "Ok");
}
