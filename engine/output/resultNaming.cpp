/*
 * Reads a result format from a file name, completes names with an extension, finds names not yet
 * taken on disk and words a result's description. nameFromSaveAsAnswer and firstFreeDefaultName
 * rest on filterExtensionToAdd, whose empty answer means that the name already has a fitting
 * extension. batchOutputNames numbers a result and its project file together. Both searches only
 * look at the disk and reserve nothing; they can hand back a freshNames_t from which the numbering
 * goes on.
 */
#include "engine/output/resultNaming.h"

#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/version.h"

#include <QFileInfo>

outputFormat_t resultFormatFromName(const QString &fileName, QString *title)
{
    // Only the part after the last dot counts, in any case: "a.b.JPG" is a JPEG. A name with no
    // suffix or an unlisted one stays PNG.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    outputFormat_t format = outputFormat_t::png;
    if (suffix == "tiff" || suffix == "tif")
        format = outputFormat_t::tiff;
    else if (suffix == "jpeg" || suffix == "jpg")
        format = outputFormat_t::jpeg;
    else if (suffix == "heic" || suffix == "heif")
        format = outputFormat_t::heic;
    else if (suffix == "jxl")
        format = outputFormat_t::jpegXl;
    else if (suffix == "jp2")
        format = outputFormat_t::jpeg2000;
    if (title)
        *title = resultFormatTitle(format);
    return format;
}

QString resultFormatTitle(outputFormat_t format)
{
    switch (format) {
    case outputFormat_t::jpeg:
        return QStringLiteral("Save as JPEG");
    case outputFormat_t::tiff:
        return QStringLiteral("Save as TIFF");
    case outputFormat_t::jpeg2000:
        return QStringLiteral("Save as JPEG 2000 (JP2)");
    case outputFormat_t::heic:
        return QStringLiteral("Save as HEIC");
    case outputFormat_t::jpegXl:
        return QStringLiteral("Save as JPEG XL");
    default:
        return QStringLiteral("Save as PNG");
    }
}

// The result is what must be appended, dot included. Either spelling of an extension is accepted,
// so "a.jpeg" with filter 0 gets nothing, while "a.tif" gets ".jpg". Filter numbers without a case
// of their own are treated as TIFF.
QString filterExtensionToAdd(int filterFormat, const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    switch (filterFormat) {
    case 0:
        return suffix == "jpg" || suffix == "jpeg" ? QString() : QString(".jpg");
    case 3:
        return suffix == "jp2" ? QString() : QString(".jp2");
    case 5:
        return suffix == "heic" || suffix == "heif" ? QString() : QString(".heic");
    case 6:
        return suffix == "jxl" ? QString() : QString(".jxl");
    default:
        return suffix == "tif" || suffix == "tiff" ? QString() : QString(".tif");
    }
}

QString nameFromSaveAsAnswer(const QString &answer, int filterFormat)
{
    // An extension the user typed wins over the chosen filter: "a.jp2" stays as it is even with
    // filter 0. The 1 stands for TIFF through the default case. "a.v2" matches none of them and
    // becomes "a.v2.jpg" with filter 0.
    for (int format : {0, 3, 5, 6, 1})
        if (filterExtensionToAdd(format, answer).isEmpty())
            return answer;
    return answer + filterExtensionToAdd(filterFormat, answer);
}

QString firstFreeDefaultName(const QString &start, int filterFormat, freshNames_t *rest)
{
    const QString added = filterExtensionToAdd(filterFormat, start);
    QString stem = start, extension = added;
    if (added.isEmpty()) {
        const QString own = QFileInfo(start).suffix();
        // Cuts the suffix and its dot, so a number can go before the extension: "shot.jpeg" has 9
        // characters, 9 - 4 - 1 leaves "shot". The extension keeps the spelling it had in start.
        stem = start.left(start.size() - own.size() - 1);
        extension = "." + own;
    }
    freshNames_t series;
    series.stem = stem;
    series.extension = extension;
    QString name = stem + extension;
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to count that name as taken. The increment leaves next past the name in use, and rest
    // therefore does not offer it again.
    while ((QFileInfo::exists(name) || QFileInfo(name).isSymLink()) && series.next < 1000000)
        name = series.name(series.next++);
    if (rest)
        *rest = series;
    return name;
}

bool batchOutputNames(const QString &basePath, const QString &destinationFolder, const QString &suffix,
                      outputFormat_t format, bool writeProject, bool overwrite, batchOutputNames_t &names)
{
    const QString extension = outputFormatExtension(format);
    const QString baseFile = QFileInfo(basePath).fileName();
    QString number;
    for (int counter = 1;; ++counter) {
        names.result = basePath + suffix + number + extension;
        names.project = basePath + suffix + number + ".lmpx";
        const QString filePart = baseFile + suffix + number;
        // A name that safeChildPath refuses ends the whole call with false; no further number is
        // tried. A file that will not be written is not checked.
        if (format != outputFormat_t::none && !safeChildPath(destinationFolder, filePart + extension, names.result))
            return false;
        if (writeProject && !safeChildPath(destinationFolder, filePart + ".lmpx", names.project))
            return false;
        // Prepared for the next pass, so the first pass has no number and pass 3 uses "_2".
        // Overwriting returns in the first pass, before the two rest series are filled.
        number = QString("_%1").arg(counter);
        if (overwrite)
            return true;
        const auto taken = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
        const bool resultTaken = format != outputFormat_t::none && taken(names.result);
        const bool projectTaken = writeProject && taken(names.project);
        // Both names must be free under the same number: if only the project file exists, the
        // result moves on to "_1" as well. On success counter is one above the number just used,
        // which is where the rest series continue.
        if (!resultTaken && !projectTaken) {
            names.resultRest = {basePath + suffix, extension, counter};
            names.projectRest = {basePath + suffix, QStringLiteral(".lmpx"), counter};
            return true;
        }
        if (counter >= 1000000)
            return false;
    }
}

QString resultDescriptionFromNames(const QStringList &photoNames, const QString &defaultDescription)
{
    QString list;
    int count = 0;
    QString single;
    for (QString name : photoNames) {
        if (name.endsWith("-lmpx"))
            name.chop(5);
        ++count;
        single = name;
        // The number is filled in before the name is added, so a "%1" within a file name is left
        // alone. Two photos give "[1] a, [2] b" once the last separator is cut; a single photo is
        // named without its number.
        list += QString("[%1] ").arg(count) + name + ", ";
    }
    if (list.endsWith(", "))
        list.chop(2);
    if (count == 1)
        list = single;
    if (!defaultDescription.isEmpty()) {
        // A template of exactly "%X" gives an empty description. In any other template each "%L"
        // becomes the list, and text without it is returned unchanged.
        if (defaultDescription == "%X")
            return QString();
        QString text = defaultDescription;
        return text.replace("%L", list);
    }
    const QString product = QString("Lumetra " LUMETRA_VERSION);
    if (count <= 1)
        return "Single photo enhanced with " + product + ": " + list;
    return "HDR created and tone mapped with " + product + ": " + list;
}
