/*
 * Asks ExifTool for a photo's shooting data and turns the text reply into a photoMetadata_t.
 * getExifWithExiftool drives the sequence: it stores the file name, presets the defaults, runs the
 * argument list on the daemon and hands the lines to parseExiftoolMetadataReply. The parser finds
 * each line's target through a prefix table, scans the value, and only after the last line derives
 * what depends on several lines or on stored text: aperture, exposure in seconds, the bracketing
 * flag and the timestamp.
 */
#include "engine/input/exiftoolMetadataQuery.h"

#include "engine/input/exiftoolDaemon.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Preset names in the order their arguments are sent, with their row in wbLevels.
struct wbPresetName_t {
    // Completes the option "-WB_RGGBLevels", giving "-WB_RGGBLevelsAuto" for example, so it has to
    // match ExifTool's spelling of the tag.
    const char *name;
    int row;
};
const wbPresetName_t wbArgumentOrder[] = {
    {"Auto", wbAuto},     {"Measured", wbMeasured}, {"Daylight", wbDaylight},         {"Shade", wbShade},
    {"Cloudy", wbCloudy}, {"Tungsten", wbTungsten}, {"Incandescent", wbIncandescent}, {"Fluorescent", wbFluorescent},
    {"Flash", wbFlash}};

// Photos of any other kind get no query; getExifWithExiftool leaves them with just their file
// name.
bool isQueriedKind(inputFileKind_t kind)
{
    return kind == kindJpeg || kind == kindTiff || kind == kindRaw || kind == kindJpeg2000 || kind == kindHeif ||
           kind == kindAvif;
}

// Copies text into a fixed array, cut at a whole UTF-8 character so that no half character remains.
template <size_t N> void storeText(char (&target)[N], const QByteArray &text)
{
    // One byte is kept for the terminating NUL. The loop then steps back while the first byte left
    // out is a continuation byte, which would mean that the cut splits a character.
    int length = qMin(text.size(), int(N) - 1);
    while (length > 0 && length < text.size() && (uchar(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(target, text.constData(), size_t(length));
    target[length] = 0;
}

enum class target_t {
    iso,
    wb,
    aspect,
    exposureText,
    aperture,
    fNumber,
    date,
    width,
    height,
    shootingMode,
    bracketMode,
    exposureMode,
    releaseMode,
    shotNumber,
    bracketValue,
    history,
    distortion,
    chromatic,
    vignette,
    applied,
    software
};

struct prefix_t {
    const char *prefix;
    target_t target;
    // Row of wbLevels to fill; read for target_t::wb alone, so the other entries carry a plain 0.
    int wbRow;
};

// The first prefix a line starts with decides; longer names that share a start come first.
const prefix_t replyPrefixes[] = {
    {"ISO", target_t::iso, 0},
    {"WB RGGB Levels Auto", target_t::wb, wbAuto},
    {"WB RGGB Levels Measured", target_t::wb, wbMeasured},
    {"WB RGGB Levels Daylight", target_t::wb, wbDaylight},
    {"WB RGGB Levels Shade", target_t::wb, wbShade},
    {"WB RGGB Levels Cloudy", target_t::wb, wbCloudy},
    {"WB RGGB Levels Tungsten", target_t::wb, wbTungsten},
    {"WB RGGB Levels Incandescent", target_t::wb, wbIncandescent},
    {"WB RGGB Levels Fluorescent", target_t::wb, wbFluorescent},
    {"WB RGGB Levels Flash", target_t::wb, wbFlash},
    {"Aspect Ratio", target_t::aspect, 0},
    {"Exposure Time", target_t::exposureText, 0},
    {"Aperture Value", target_t::aperture, 0},
    {"F Number", target_t::fNumber, 0},
    {"Date/Time Original", target_t::date, 0},
    {"Image Width", target_t::width, 0},
    {"Image Height", target_t::height, 0},
    {"Shooting Mode", target_t::shootingMode, 0},
    {"Bracket Mode", target_t::bracketMode, 0},
    {"Exposure Mode", target_t::exposureMode, 0},
    {"Release Mode", target_t::releaseMode, 0},
    {"Bracket Shot Number", target_t::shotNumber, 0},
    {"AEB Bracket Value", target_t::bracketValue, 0},
    {"Exposure Bracket Value", target_t::bracketValue, 0},
    {"History Software Agent", target_t::history, 0},
    {"Distortion Correction Already Applied", target_t::distortion, 0},
    {"Lateral Chromatic Aberration Correction Already Applied", target_t::chromatic, 0},
    {"Vignette Correction Already Applied", target_t::vignette, 0},
    {"Already Applied", target_t::applied, 0},
    {"Software", target_t::software, 0},
};

// Sets flag to 1 for exactly "True" and to 0 for any other text. An empty value scans nothing and
// leaves flag alone, so the -1 preset by getExifWithExiftool survives as "not reported".
void scanFlag(const char *value, int8_t &flag)
{
    char text[32];
    if (std::sscanf(value, ": %31[^\n\r]", text) == 1)
        flag = std::strcmp(text, "True") == 0 ? 1 : 0;
}

} // namespace

// Turns "YYYY:MM:DD hh:mm:ss" into a running count of seconds, cut to 32 bits. The result is not a
// Unix time and may be negative; it serves for comparing photos, where shots two seconds apart
// differ by 2 unless the count wraps between them. A null or empty text gives 0.
int32_t exiftoolTimestamp(const char *dateText)
{
    if (!dateText || !dateText[0])
        return 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Fields that cannot be read stay 0, so a date without a time counts as midnight.
    std::sscanf(dateText, "%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    // Julian day number; 64-bit and unsigned arithmetic so that no field value can overflow.
    int64_t y = year < 0 ? int64_t(year) + 1 : int64_t(year);
    int64_t m;
    // January and February count as the last months of the year before, which puts the leap day at
    // the year's end. m is the month plus one in that shifted year: March gives 4, January 14.
    if (month <= 2) {
        y -= 1;
        m = int64_t(month) + 13;
    } else {
        m = int64_t(month) + 1;
    }
    // For 2024:05:01, m is 6 and y is 2024: 183 + 739266 + 1 + 1720995 = 2460445, and the century
    // correction below takes off 13, leaving 2460432.
    int64_t julian =
        int64_t(std::floor(30.6001 * double(m)) + std::floor(365.25 * double(y)) + double(day) + 1720995.0);
    bool gregorian = y > 1582 || (y == 1582 && (m > 10 || (m == 10 && day >= 15)));
    if (gregorian) {
        int64_t a = int64_t(0.01 * double(y));
        julian += int64_t(0.25 * double(a) + 2.0 - double(a));
    }
    // Negative fields wrap modulo 2^64 here, which is defined for unsigned types, and keeping the
    // low 32 bits still gives the right sum modulo 2^32.
    uint64_t seconds = ((uint64_t(julian) * 24u + uint64_t(int64_t(hour))) * 60u + uint64_t(int64_t(minute))) * 60u +
                       uint64_t(int64_t(second));
    return int32_t(uint32_t(seconds & 0xFFFFFFFFu));
}

QStringList exiftoolMetadataArguments(const QString &path, bool withWbLevels)
{
    QStringList args{"-v0",
                     "-iso",
                     "-exposureTime",
                     "-apertureValue",
                     "-FNumber", // many cameras record only this; the APEX ApertureValue is optional
                     "-imageWidth",
                     "-imageHeight",
                     "-dateTimeOriginal",
                     "-bracketMode",
                     "-bracketShotNumber",
                     "-exposureBracketValue",
                     "-AEBBracketValue", // Canon writes its bracket step only under this name
                     "-shootingMode",
                     "-exposureMode",
                     "-releaseMode",
                     "-aspectRatio",
                     "-comment",
                     "-HistorySoftwareAgent",
                     "-Software",
                     "-AlreadyApplied",
                     "-LateralChromaticAberrationCorrectionAlreadyApplied",
                     "-DistortionCorrectionAlreadyApplied",
                     "-VignetteCorrectionAlreadyApplied"};
    args << exiftoolPath(path);
    // These options follow the file name, which ExifTool accepts, since it takes options and files
    // in mixed order.
    if (withWbLevels) {
        for (const wbPresetName_t &p : wbArgumentOrder)
            args << QString("-WB_RGGBLevels") + p.name;
    }
    return args;
}

void parseExiftoolMetadataReply(const QStringList &reply, photoMetadata_t &md)
{
    char shootingMode[128] = {0}, bracketMode[32] = {0}, exposureMode[32] = {0}, releaseMode[32] = {0};
    bool apertureValueRead = false;
    double fNumber = 0.0;
    for (const QString &lineText : reply) {
        QByteArray line = lineText.toUtf8();
        const prefix_t *match = nullptr;
        for (const prefix_t &p : replyPrefixes) {
            if (line.startsWith(p.prefix)) {
                match = &p;
                break;
            }
        }
        if (!match)
            continue;
        // Handled before the value is split off because the whole line is searched. The flag is
        // only ever raised here, so a value already true in md stays true.
        if (match->target == target_t::software) {
            if (line.contains("Lumetra"))
                md.ownSoftware = true;
            continue;
        }
        int at = line.indexOf(": ");
        if (at < 0)
            continue;
        // Points at the colon, not past it, which is why every scan format below begins with ": ".
        const char *value = line.constData() + at;
        switch (match->target) {
        case target_t::iso:
            std::sscanf(value, ": %lf", &md.isoSpeed);
            break;
        case target_t::wb: {
            int r, g1, g2, b;
            // The row is written only when all four numbers were read. The second green is scanned
            // just to reach blue: "2048 1024 1024 1600" stores 2048, 1024, 1600.
            if (std::sscanf(value, ": %d %d %d %d", &r, &g1, &g2, &b) == 4) {
                md.wbLevels[match->wbRow][0] = r;
                md.wbLevels[match->wbRow][1] = g1;
                md.wbLevels[match->wbRow][2] = b;
            }
            break;
        }
        case target_t::aspect:
            std::sscanf(value, ": %31[^\n\r]", md.aspectRatio);
            break;
        case target_t::exposureText:
            std::sscanf(value, ": %31[^\n\r]", md.exposureText);
            break;
        case target_t::aperture:
            apertureValueRead = std::sscanf(value, ": %lf", &md.aperture) == 1;
            break;
        case target_t::fNumber:
            std::sscanf(value, ": %lf", &fNumber);
            break;
        case target_t::date:
            std::sscanf(value, ": %31[^\n\r]", md.dateText);
            break;
        case target_t::width:
            std::sscanf(value, ": %d", &md.imageWidth);
            break;
        case target_t::height:
            std::sscanf(value, ": %d", &md.imageHeight);
            break;
        case target_t::shootingMode:
            std::sscanf(value, ": %127[^\n\r]", shootingMode);
            break;
        case target_t::bracketMode:
            std::sscanf(value, ": %31[^\n\r]", bracketMode);
            break;
        case target_t::exposureMode:
            std::sscanf(value, ": %31[^\n\r]", exposureMode);
            break;
        case target_t::releaseMode:
            std::sscanf(value, ": %31[^\n\r]", releaseMode);
            break;
        case target_t::shotNumber:
            std::sscanf(value, ": %d", &md.bracketShotNumber);
            break;
        case target_t::bracketValue:
            std::sscanf(value, ": %lf", &md.bracketValue);
            break;
        case target_t::history:
            std::sscanf(value, ": %63[^\n\r]", md.historySoftwareAgent);
            break;
        case target_t::distortion:
            scanFlag(value, md.distortionAlreadyApplied);
            break;
        case target_t::chromatic:
            scanFlag(value, md.chromaticAberrationAlreadyApplied);
            break;
        case target_t::vignette:
            scanFlag(value, md.vignetteAlreadyApplied);
            break;
        case target_t::applied:
            scanFlag(value, md.alreadyApplied);
            break;
        // Never reached, as software lines leave the loop pass above; it keeps the switch complete
        // over target_t.
        case target_t::software:
            break;
        }
    }

    // Decided after the loop so that the order of the reply lines does not matter: Aperture Value
    // wins, and F Number steps in only when that gave no number. With neither, md.aperture keeps
    // its preset.
    if (!apertureValueRead && fNumber > 0.0 && std::isfinite(fNumber))
        md.aperture = fNumber;

    // "1/250" gives 0.004 and "0.5" gives 0.5. A zero denominator or an unreadable text leaves
    // md.exposure as it was.
    if (std::strchr(md.exposureText, '/')) {
        int numerator = 0, denominator = 0;
        if (std::sscanf(md.exposureText, "%d/%d", &numerator, &denominator) == 2 && denominator > 0)
            md.exposure = double(numerator) / double(denominator);
    } else {
        double value;
        if (std::sscanf(md.exposureText, "%lf", &value) == 1)
            md.exposure = value;
    }

    // Any one of the four signs is enough. The shooting mode is searched for a substring, so the
    // words also count inside a longer list of modes; the other three must match exactly.
    md.bracketing = std::strcmp(bracketMode, "AEB") == 0 || std::strcmp(releaseMode, "Exposure Bracketing") == 0 ||
                    std::strcmp(exposureMode, "Auto bracket") == 0 ||
                    std::strstr(shootingMode, "Exposure Bracketing") != nullptr;
    md.timestamp = exiftoolTimestamp(md.dateText);
}

bool getExifWithExiftool(exiftoolDaemon *daemon, const QString &path, inputFileKind_t fileKind, photoMetadata_t &md,
                         bool withWbLevels)
{
    storeText(md.fileName, QFileInfo(path).fileName().toUtf8());
    if (!isQueriedKind(fileKind))
        return false;
    QStringList args = exiftoolMetadataArguments(path, withWbLevels);

    // Presets for tags the reply may lack; they must precede the parsing, which overwrites only
    // what it can read. Members not reset here, such as exposureText and dateText, keep what the
    // caller left in md.
    md.aperture = 1.0;
    md.isoSpeed = 100.0;
    md.aspectRatio[0] = 0;
    md.historySoftwareAgent[0] = 0;
    md.alreadyApplied = md.distortionAlreadyApplied = md.chromaticAberrationAlreadyApplied = md.vignetteAlreadyApplied =
        -1;
    // A row still all zero after parsing means that no levels were read for that preset.
    std::memset(md.wbLevels, 0, sizeof md.wbLevels);

    QStringList reply;
    // Lines of a command that did not finish are dropped unparsed, but md has already lost its
    // earlier values to the presets above.
    if (!daemon || !daemon->execute(args, &reply))
        return false;
    parseExiftoolMetadataReply(reply, md);
    return true;
}
