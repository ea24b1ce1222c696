/*
 * Routes the debug log into a scratch folder and reads it back, and runs dcraw_emu to get
 * reference samples. The folder is set up on the first call of rawTestLogFile, which the global
 * environment makes before the first test; later calls reuse the path. The reference path parses a
 * PPM from standard output and returns an empty vector on failure.
 */
#include "tests/input/rawTestSupport.h"

#include "engine/core/debugLog.h"
#include "engine/platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QProcess>

QString rawTestLogFile()
{
    // A static initialised by a lambda, so the settings are written and synced once and the path
    // stays the same.
    static const QString folder = [] {
        const QString dir = scratchDir();
        auto settings = openRegistryKey();
        settings->setValue("LogToFile", 2);
        settings->setValue("Installer/UserFolder", dir);
        settings->sync();
        return dir;
    }();
    return folder + "/Lumetra3_debug_log.txt";
}

QString rawTestLogText()
{
    QFile file(rawTestLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

std::vector<uint16_t> dcrawEmuSamples(const QStringList &options, const QString &path, int *width, int *height,
                                      int *maxValue)
{
    QProcess process;
    process.start("dcraw_emu", QStringList(options) << "-Z"
                                                    << "-" << path);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    const QByteArray data = process.readAllStandardOutput();
    // "P6\n<w> <h>\n<max>\n" followed by big-endian samples when max > 255.
    int field = 0, pos = 2, values[3] = {0, 0, 0};
    // Reads three decimal fields after the magic: "P6\n4 2\n255\n" gives 4, 2 and 255.
    while (field < 3 && pos < data.size()) {
        while (pos < data.size() && QChar(data[pos]).isSpace())
            ++pos;
        int v = 0;
        while (pos < data.size() && QChar(data[pos]).isDigit())
            v = v * 10 + (data[pos++] - '0');
        values[field++] = v;
    }
    // One whitespace byte ends the header; skipping more could swallow sample bytes that look like
    // spaces.
    ++pos;
    *width = values[0];
    *height = values[1];
    *maxValue = values[2];
    const size_t count = size_t(values[0]) * size_t(values[1]) * 3;
    const int bytes = values[2] > 255 ? 2 : 1;
    // A 4 x 2 image with max 255 needs 24 bytes here, with max 65535 it needs 48.
    if (data.size() - pos < qint64(count * bytes))
        return {};
    std::vector<uint16_t> samples(count);
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData() + pos);
    for (size_t i = 0; i < count; ++i)
        samples[i] = bytes == 2 ? uint16_t(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
    return samples;
}

namespace
{
// The log mode is read once per program, so it is switched on before the first test logs anything.
class rawLogEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { rawTestLogFile(); }
};
::testing::Environment *const rawLogSetUp = ::testing::AddGlobalTestEnvironment(new rawLogEnvironment);
} // namespace
