/*
 * Starts outside programs for the output tests, decodes pictures through one of them, lists
 * folders and makes test pictures. Programs get their arguments as a list, without a shell, so
 * paths need no quoting. Decoding reports a failure as an empty result, not as a failed test.
 */
#include "tests/output/outputTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

QString toolPath(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

QByteArray runTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (exitCode)
            *exitCode = -1;
        return QByteArray();
    }
    process.waitForFinished(120000);
    // A crashed program has no meaningful exit code, so it gets the same -1 as one that did not
    // start.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

QString imageMagickConvert()
{
    const QString versioned = toolPath("convert-im6.q16");
    return versioned.isEmpty() ? toolPath("convert") : versioned;
}

std::vector<uint16_t> decodeRgb16(const QString &path, int width, int height)
{
    QProcess process;
    process.start(imageMagickConvert(), {path, "-depth", "16", "-endian", "LSB", "rgb:-"});
    if (!process.waitForFinished(120000))
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    // Three samples of two bytes make 6 bytes a pixel: 4 x 2 pixels must give exactly 48 bytes.
    if (bytes.size() != qint64(width) * height * 6)
        return {};
    std::vector<uint16_t> out(size_t(width) * size_t(height) * 3);
    // Low byte first, as asked of the converter; the uint8_t casts keep a signed char such as 0xFF
    // from being sign-extended.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(uint8_t(bytes[int(i * 2)]) | uint8_t(bytes[int(i * 2 + 1)]) << 8);
    return out;
}

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::vector<uint16_t> testPicture(int width, int height)
{
    std::vector<uint16_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // With width 5, x = 2 gives 65535 * 2 / 4 = 32767; the max avoids dividing by zero
            // when the picture is one pixel wide.
            p[0] = uint16_t(65535 * x / std::max(1, width - 1));
            p[1] = uint16_t(65535 * y / std::max(1, height - 1));
            p[2] = uint16_t((x * 977 + y * 131) & 0xFFFF);
        }
    const uint16_t fixed[] = {65535, 256, 257, 0, 514, 65534};
    for (size_t i = 0; i < sizeof(fixed) / sizeof(fixed[0]) && i < rgb.size(); ++i)
        rgb[i] = fixed[i];
    return rgb;
}
