/*
 * Turns the program's arguments into a global record of settings and, separately, into a small set
 * of early toolkit switches. The parser sorts the arguments by their leading dashes, then looks
 * the options up one after another; where two options set the same field, the one tested later
 * wins, whatever their order on the command line. Arguments it cannot use are gathered in lists of
 * the record instead of stopping it. The output-path helpers and the unattended check expect a
 * record that is already filled.
 */
#include "engine/core/commandLine.h"

#include "engine/platform/fileNameCodec.h"
#include "engine/platform/fileSystemOps.h"

#include <QDir>
#include <QFile>

#include <algorithm>

startupParams_t startupParams;
bool startupFilesQueued = false;
bool startupComplete = false;

namespace
{
// Options match as substrings of an argument, so "--tiff16" also sets everything "--tiff" sets.
class optionList
{
  public:
    /// unread collects the arguments that hold an option of value() without its "=".
    optionList(const QStringList &options, QStringList *unread) : options_(options), unread_(unread) {}

    bool has(const QString &option) const { return indexOf(option) >= 0; }

    // Compares whole arguments, for options whose text is also the start of others: has("--auto")
    // would be true for "--auto_align" as well.
    bool equals(const QString &option) const { return options_.contains(option); }

    /// Value after the first "=" of the first argument holding the option; false when none has "=".
    bool value(const QString &option, QString &out) const
    {
        const int at = indexOf(option);
        if (at < 0)
            return false;
        const QString &argument = options_.at(at);
        const int equals = argument.indexOf('=');
        if (equals < 0) {
            unread_->append(argument);
            return false;
        }
        // Splitting at the first "=" keeps later ones in the value: "--output_fn=a=b.jpg" gives
        // "a=b.jpg".
        out = argument.mid(equals + 1);
        return true;
    }

    /// The argument that gives the option its value (the first that holds it), "" for none.
    QString argumentOf(const QString &option) const { return options_.value(indexOf(option)); }

    /// Tells that the value of the argument that holds the option could not be used.
    void unread(const QString &option) const { unread_->append(argumentOf(option)); }

  private:
    int indexOf(const QString &option) const
    {
        // The lowest position wins, so has(), value() and argumentOf() agree on which argument
        // they mean when several hold the option.
        for (int i = 0; i < options_.size(); ++i) {
            if (options_.at(i).contains(option))
                return i;
        }
        return -1;
    }

    QStringList options_;
    QStringList *unread_;
};

// Whether a double-dash argument names any option: as options match as substrings, one that holds
// the shortest text of each family is one ("--auto_lens_ca" holds "--auto_lens").
bool namesAnOption(const QString &argument)
{
    static const QStringList texts =
        QStringLiteral("--plugin --hide --no_tonemapping --output_hdr_fn --output_fn --tm_settings --auto_align "
                       "--auto_lens --defringe --auto_deghost --noise_filter --smart_merge --stack --panorama "
                       "--output_to_srgb --output_to_adobergb --output_to_prophoto --output_to_widegamut "
                       "--output_dir --save_resize --jpeg --tiff --jp2 --j2k --jxl --heic --png --b8 --b10 --b16")
            .split(' ');
    // Compared as a whole and kept out of the list above, since as a substring it would let any
    // misspelt option that starts with "--auto" pass as known.
    if (argument == QLatin1String("--auto"))
        return true;
    for (const QString &text : texts)
        if (argument.contains(text))
            return true;
    return false;
}

// The single-dash switches readStartupSwitches knows, whatever their case.
bool isStartupSwitch(const QString &argument)
{
    static const QStringList names = {"-scale", "-roundscale", "-nohidpi", "-noopengl", "-dontcheckqtversion"};
    // Only the switch itself is recognised here; the names are stored in lower case because the
    // argument is lowered before the lookup.
    return names.contains(argument.toLower());
}
} // namespace

QString decodeArgument(const char *argument)
{
    const QString local = QString::fromLocal8Bit(argument);
    // A locale that cannot hold the argument loses some of it: read as UTF-8, with each byte that
    // is none kept, a name still says which file was meant.
    if (QFile::encodeName(local) != QByteArray(argument))
        return decodeFileNameBytes(QByteArray(argument));
    return local;
}

void parseCommandLine(int argc, char **argv)
{
    // Taken before the record is reset below, which would otherwise drop the photos queued by
    // file-open events. Photos from the command line are appended after them.
    const QStringList keptPhotos = startupFilesQueued ? startupParams.inputPhotos : QStringList();
    startupParams = startupParams_t();
    startupParams.inputPhotos = keptPhotos;

    QStringList options;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        const QString argument = decodeArgument(argv[i]);
        if (!argument.startsWith('-'))
            startupParams.inputPhotos.append(argument);
        else if (argument.startsWith("--"))
            options.append(argument);
        else if (!isStartupSwitch(argument))
            startupParams.skippedArguments.append(argument);
    }
    startupParams_t &p = startupParams;
    // The list writes straight into the record's unreadValues through this pointer, so a lookup
    // that finds an option without "=" is noted without further code at the call.
    const optionList list(options, &p.unreadValues);
    for (const QString &option : options)
        if (!namesAnOption(option))
            p.unknownOptions.append(option);
    QString value;

    if (list.equals("--auto"))
        p.autoProcess = true;
    if (list.has("--plugin"))
        p.plugin = true;
    if (list.has("--plugin_mode"))
        p.plugin = true;
    if (list.has("--hide"))
        p.hide = true;
    if (list.has("--no_tonemapping"))
        p.no_tonemapping = true;
    if (list.value("--output_hdr_fn", value))
        p.outputHdrFn = value;
    // The folder of the output file also becomes pluginSrcDir, unless "--output_dir" replaces it
    // further down.
    if (list.value("--output_fn", value)) {
        p.outputFn = value;
        p.pluginSrcDir = dirOfPath(value);
    }
    if (list.value("--tm_settings", value))
        p.settings = value;
    if (list.has("--auto_align"))
        p.autoAlign = true;
    // This argument also holds the text "--auto_align", so it has already switched alignment on
    // above and only the cropping is left to turn off.
    if (list.has("--auto_align_nocrop"))
        p.autoAlignCrop = false;

    // The order of this table matters, because every matching row overwrites lensMode.
    // "--auto_lens_ca_distortion" matches rows 1, 2 and 5 in turn and ends with mode 5; a combined
    // row placed before its shorter forms would lose to them.
    const struct {
        const char *option;
        int mode;
    } lensOptions[] = {
        {"--auto_lens", 1},
        {"--auto_lens_ca", 2},
        {"--auto_lens_distortion", 3},
        {"--auto_lens_vignette", 4},
        {"--auto_lens_ca_distortion", 5},
        {"--auto_lens_ca_vignette", 6},
        {"--auto_lens_distortion_vignette", 7},
    };
    // Any "--auto_lens..." argument matches here, so "--auto_lens_nocrop" alone switches the
    // correction on with mode 1, not with the record's default of 5.
    if (list.has(lensOptions[0].option)) {
        p.autoLensCorrection = true;
        p.lensMode = lensOptions[0].mode;
    }
    if (list.has("--defringe"))
        p.defringe = true;
    if (list.has("--auto_lens_nocrop"))
        p.autoLensCrop = false;
    for (size_t i = 1; i < std::size(lensOptions); ++i) {
        if (list.has(lensOptions[i].option)) {
            p.autoLensCorrection = true;
            p.lensMode = lensOptions[i].mode;
        }
    }
    if (list.has("--auto_deghost"))
        p.autoDeghost = true;
    // The filter is switched on as soon as a value is present, even when the value is then
    // rejected; in that case strength, softness and colors keep their defaults.
    if (list.value("--noise_filter", value)) {
        p.noiseFilter = true;
        // Empty parts are kept so that the numbers hold their places: "3,,1" is three parts with
        // an unreadable middle, not the pair 3 and 1.
        const QStringList parts = value.split(',', Qt::KeepEmptyParts);
        if (parts.size() == 2 || parts.size() == 3) {
            bool allRead = true;
            // Reads one part and remembers any failure in allRead. A value of "5,x" therefore
            // gives strength 5, softness 0 and colors 0, and the argument goes to
            // partlyReadValues.
            const auto number = [&](int i) {
                bool read = false;
                const int n = parts.at(i).toInt(&read, 10);
                allRead = allRead && read;
                return n;
            };
            p.noiseFilterStrength = number(0);
            p.noiseFilterSoftness = number(1);
            p.noiseFilterColors = parts.size() == 3 ? number(2) : 0;
            if (!allRead)
                p.partlyReadValues.append(list.argumentOf("--noise_filter"));
        } else {
            list.unread("--noise_filter");
        }
    }
    if (list.has("--smart_merge"))
        p.smartMerge = true;
    if (list.has("--stack"))
        p.stack = true;
    if (list.has("--panorama"))
        p.panoramaMode = true;
    // These four tests run in a fixed order and the last match stays: "--output_to_widegamut"
    // together with "--output_to_srgb" gives 3, whichever came first.
    if (list.has("--output_to_srgb"))
        p.outputColorSpace = 1;
    if (list.has("--output_to_adobergb"))
        p.outputColorSpace = 2;
    if (list.has("--output_to_prophoto"))
        p.outputColorSpace = 4;
    if (list.has("--output_to_widegamut"))
        p.outputColorSpace = 3;
    // Tested after "--output_fn", so with both given pluginSrcDir is this folder and not the one
    // of the output file.
    if (list.value("--output_dir", value)) {
        p.outputDir = value;
        p.pluginSrcDir = value;
    }
    if (list.value("--save_resize", value)) {
        bool read = false;
        // The whole text must be a number: "800" is taken, while "800px" and "-5" are reported as
        // unread and leave saveResize alone.
        const int edge = value.toInt(&read, 10);
        if (read && edge >= 0)
            p.saveResize = edge;
        else
            list.unread("--save_resize");
    }

    // A given output name decides the format, with JPEG for a name that is not recognised. The
    // format switches are then not looked at, nor the bit depths in the table below.
    if (!p.outputFn.isEmpty()) {
        const outputFormat_t format = outputFormatFromFileName(p.outputFn);
        p.outputFormat = format == outputFormat_t::unknown ? outputFormat_t::jpeg : format;
    } else {
        // Plain names come before those with a depth. "--tiff16" first matches "--tiff", which
        // sets the format and leaves the depth, then its own row, which sets 16 bits.
        const struct {
            const char *option;
            outputFormat_t format;
            int bits; ///< bits per channel; 0: unchanged
        } formatSwitches[] = {
            {"--jpeg", outputFormat_t::jpeg, 0},        {"--tiff", outputFormat_t::tiff, 0},
            {"--jp2", outputFormat_t::jpeg2000, 0},     {"--j2k", outputFormat_t::jpeg2000, 0},
            {"--jxl", outputFormat_t::jpegXl, 0},       {"--heic", outputFormat_t::heic, 0},
            {"--png", outputFormat_t::png, 0},          {"--jp2_8", outputFormat_t::jpeg2000, 8},
            {"--jp2_16", outputFormat_t::jpeg2000, 16}, {"--jxl_8", outputFormat_t::jpegXl, 8},
            {"--jxl_16", outputFormat_t::jpegXl, 16},   {"--heic_8", outputFormat_t::heic, 8},
            {"--heic_10", outputFormat_t::heic, 10},    {"--j2k_8", outputFormat_t::jpeg2000, 8},
            {"--j2k_16", outputFormat_t::jpeg2000, 16}, {"--tiff8", outputFormat_t::tiff, 8},
            {"--tiff16", outputFormat_t::tiff, 16},
        };
        for (const auto &entry : formatSwitches) {
            if (list.has(entry.option)) {
                p.outputFormat = entry.format;
                if (entry.bits)
                    p.bitsPerChannel = entry.bits;
            }
        }
    }

    // Told in the order they were given, whichever option was looked at first.
    const auto byPosition = [&options](const QString &a, const QString &b) {
        return options.indexOf(a) < options.indexOf(b);
    };
    // The lookups above record failures in their own order: "--save_resize --output_fn" would be
    // told about with "--output_fn" first. Equal arguments compare as equal and stay as they are.
    std::stable_sort(p.unreadValues.begin(), p.unreadValues.end(), byPosition);

    // The explicit depth options come last because they depend on the final format and override
    // the depth from the table. With both "--b8" and "--b16" on a deep format the result is 16.
    const bool deepFormat = p.outputFormat == outputFormat_t::tiff || p.outputFormat == outputFormat_t::jpeg2000 ||
                            p.outputFormat == outputFormat_t::jpegXl;
    if (list.has("--b8") && deepFormat)
        p.bitsPerChannel = 8;
    // The "--heic_8" and "--heic_10" names are tested again because the table is skipped when the
    // output name chose the format. If both depths are asked for, 10 stays.
    if (p.outputFormat == outputFormat_t::heic) {
        if (list.equals("--b8") || list.equals("--heic_8"))
            p.bitsPerChannel = 8;
        if (list.equals("--b10") || list.equals("--heic_10"))
            p.bitsPerChannel = 10;
    }
    if (list.has("--b16") && deepFormat)
        p.bitsPerChannel = 16;
}

startupSwitches_t readStartupSwitches(int argc, char **argv)
{
    // Works from the raw arguments and leaves startupParams untouched, so it does not depend on
    // parseCommandLine having run.
    startupSwitches_t switches;
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            switches.lowerArguments.append(decodeArgument(argv[i]).toLower());
    }
    const QStringList &list = switches.lowerArguments;
    const int scaleAt = list.indexOf("-scale");
    // The bounds test covers "-scale" as the last argument, where there is no value to take and
    // scaleGiven stays false.
    if (scaleAt >= 0 && scaleAt + 1 < list.size()) {
        switches.scaleGiven = true;
        switches.scale = list.at(scaleAt + 1).toDouble();
    }
    switches.roundScale = list.contains("-roundscale");
    switches.noHighDpi = list.contains("-nohidpi");
    switches.noOpenGl = list.contains("-noopengl");
    switches.dontCheckQtVersion = list.contains("-dontcheckqtversion");
    return switches;
}

QString commandLineOutputPath(const startupParams_t &params, const QString &name)
{
    // With the output folder "/out", "a.jpg" becomes "/out/a.jpg" while "sub/a.jpg" is returned
    // unchanged.
    if (name.isEmpty() || params.outputDir.isEmpty() || name.contains('/') || QDir::isAbsolutePath(name))
        return name;
    return QDir(params.outputDir).filePath(name);
}

QString outputNamingAnInput(const startupParams_t &params)
{
    // The names are resolved against the output folder first, since the comparison has to be made
    // with the place that would really be written. The resolved path is what gets returned.
    QStringList outputs;
    if (!params.plugin)
        outputs << commandLineOutputPath(params, params.outputFn);
    outputs << commandLineOutputPath(params, params.outputHdrFn);
    for (const QString &output : outputs)
        for (const QString &input : params.inputPhotos)
            if (!output.isEmpty() && platformSameFile(output, input))
                return output;
    return QString();
}

bool commandLineUnattended()
{
    return startupParams.autoProcess || startupParams.plugin;
}
