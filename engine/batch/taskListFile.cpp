/*
 * Saves a batch task list as XML and loads it back, turning trouble with a list or its tasks into
 * messages for the user. Writing builds the whole document in memory and then sends it to a staged
 * file that is committed last. Reading runs in a fixed order: size and part limits, version, every
 * task name, and only then the options and tasks, so a refused list leaves the content empty.
 * After that point a task with a missing photo is skipped and one with a missing preset is
 * adjusted; their names are collected, and the message functions turn those lists into text. The
 * attribute helpers decide what an absent or malformed value becomes.
 */
#include "engine/batch/taskListFile.h"

#include "engine/batch/batchTexts.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/version.h"
#include "engine/core/xmlDocument.h"
#include "engine/platform/stagedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{
/// Far above any real list: a thousand tasks take well under 2 MiB and some 80,000 elements,
/// attributes and texts. A file of empty elements builds a document tree some hundred times its
/// bytes: the part count keeps the tree of any list near a hundred megabytes.
constexpr qint64 maxTaskListBytes = 8ll * 1024 * 1024;
constexpr qint64 maxTaskListNodes = 400000;

// Free functions have no class context for translation, so a fixed one is given here. Translations
// are looked up by this context and the English text together; changing either loses the existing
// ones.
QString tr(const char *text)
{
    return QCoreApplication::translate("taskListFile", text);
}

// The fallback applies only to an absent attribute. One that is present but not a whole number
// gives 0: with a fallback of -1, no HdrFormat reads as -1, but HdrFormat="abc" reads as 0.
int intAttribute(const QDomElement &e, const char *name, int missing)
{
    if (!e.hasAttribute(QLatin1String(name)))
        return missing;
    bool ok = false;
    const int value = e.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? value : 0;
}

// Flags are stored as numbers, and any value but 0 is true. The word "true" is not a number, so it
// reads as false even where the fallback is true.
bool flagAttribute(const QDomElement &e, const char *name, bool missing)
{
    return intAttribute(e, name, missing ? 1 : 0) != 0;
}

// An absent attribute arrives as an empty string, fails the conversion and gives 0.0. The finite
// check is needed because Qt also parses "nan" and "inf" as numbers.
double doubleAttribute(const QDomElement &e, const char *name)
{
    bool ok = false;
    const double value = e.attribute(QLatin1String(name)).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

float floatAttribute(const QDomElement &e, const char *name)
{
    bool ok = false;
    const float value = e.attribute(QLatin1String(name)).toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

// Rounds to two decimals, so 0.256 is saved as "0.26" and comes back as 0.26.
QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

// Sixteen significant digits are more than a float needs to survive the round trip: 0.1f is
// written as 0.1000000014901161 and reads back as the same float. Whole numbers get no decimal
// point, 5.0 becoming "5", which intAttribute can parse for the two noise filtering values.
QString general(double value)
{
    return QString::number(value, 'g', 16);
}

// The attribute names are the file format and must stay the same as in readOptions. The two "has"
// flags are not written, because reading derives them from the presence of their attributes.
void writeOptions(QDomElement &e, const taskListOptions_t &o)
{
    e.setAttribute("ToneMappingFormat", o.toneMappingFormat);
    e.setAttribute("ProjectFormat", o.projectFormat);
    e.setAttribute("HdrFormat", o.hdrFormat);
    e.setAttribute("SaveToDirectory", o.saveToDirectory);
    e.setAttribute("SavePolicy", o.savePolicy);
    e.setAttribute("SkipExisting", int(o.skipExisting));
    e.setAttribute("RawColorSpace", o.rawColorSpace);
    e.setAttribute("RawWhiteBalance", o.rawWhiteBalance);
    e.setAttribute("RawNoiseFiltering", int(o.rawNoiseFiltering));
    e.setAttribute("RawNoiseFilteringWavelet", general(o.rawNoiseFilteringWavelet));
    e.setAttribute("RawNoiseFilteringMedian", general(o.rawNoiseFilteringMedian));
    e.setAttribute("RawOther", int(o.rawOther));
    e.setAttribute("RawRecoverHighlights", int(o.rawRecoverHighlights));
    e.setAttribute("RawAutoBrighten", int(o.rawAutoBrighten));
    e.setAttribute("RawBrightness", general(double(o.rawBrightness)));
    e.setAttribute("RawContrast", general(double(o.rawContrast)));
    e.setAttribute("HdrColorSpace", o.hdrColorSpace);
}

taskListOptions_t readOptions(const QDomElement &e)
{
    taskListOptions_t o;
    // An absent ToneMappingFormat reads as 0, just like a stored 0. The flag keeps the two apart,
    // and taskListOutputFormats refuses options without it.
    o.hasToneMappingFormat = e.hasAttribute("ToneMappingFormat");
    o.hasHdrFormat = e.hasAttribute("HdrFormat");
    o.toneMappingFormat = intAttribute(e, "ToneMappingFormat", 0);
    o.projectFormat = intAttribute(e, "ProjectFormat", 0);
    // Absent means -1 here, not 0, because codes from 0 up count as saving an HDR file when a list
    // is written.
    o.hdrFormat = intAttribute(e, "HdrFormat", -1);
    o.saveToDirectory = e.attribute("SaveToDirectory");
    o.savePolicy = intAttribute(e, "SavePolicy", 0);
    o.skipExisting = flagAttribute(e, "SkipExisting", false);
    o.rawColorSpace = intAttribute(e, "RawColorSpace", 0);
    o.rawWhiteBalance = intAttribute(e, "RawWhiteBalance", 0);
    o.rawNoiseFiltering = flagAttribute(e, "RawNoiseFiltering", false);
    o.rawNoiseFilteringWavelet = intAttribute(e, "RawNoiseFilteringWavelet", 0);
    o.rawNoiseFilteringMedian = intAttribute(e, "RawNoiseFilteringMedian", 0);
    o.rawOther = flagAttribute(e, "RawOther", false);
    o.rawRecoverHighlights = flagAttribute(e, "RawRecoverHighlights", false);
    o.rawAutoBrighten = flagAttribute(e, "RawAutoBrighten", false);
    o.rawBrightness = floatAttribute(e, "RawBrightness");
    o.rawContrast = floatAttribute(e, "RawContrast");
    o.hdrColorSpace = intAttribute(e, "HdrColorSpace", 0);
    return o;
}

void writeSettings(QDomElement &e, const batchTaskItemSettings_t &s, bool saveHdr)
{
    e.setAttribute("Defringe", int(s.Defringe));
    e.setAttribute("AutoCrop", int(s.AutoCrop));
    e.setAttribute("AutoAlign", int(s.AutoAlign));
    e.setAttribute("AutoLensCorrection", int(s.AutoLensCorrection));
    e.setAttribute("AutoLensCorrectionMode", s.AutoLensCorrectionMode);
    e.setAttribute("PanoramaMode", int(s.PanoramaMode));
    e.setAttribute("HdrMethod", s.HdrMethod);
    e.setAttribute("EVAEB", int(s.EVAEB));
    e.setAttribute("EVauto", int(s.EVauto));
    e.setAttribute("ManualEVoption", s.ManualEVoption);
    e.setAttribute("TrueHDRselectivity", s.TrueHDRselectivity);
    e.setAttribute("Selectivity_HighReject", s.Selectivity_HighReject);
    e.setAttribute("Selectivity_LowReject", s.Selectivity_LowReject);
    e.setAttribute("SmartMergeStrength", s.SmartMergeStrength);
    e.setAttribute("Deghost", int(s.Deghost));
    e.setAttribute("DeghostStrength", s.DeghostStrength);
    e.setAttribute("DeghostSmoothness", s.DeghostSmoothness);
    e.setAttribute("DeghostRepairOverUnder", int(s.DeghostRepairOverUnder));
    e.setAttribute("DeghostBase", s.DeghostBase);
    // Comes from the list's HDR format, not from the task: s.SaveHDR is ignored when writing.
    e.setAttribute("SaveHDR", int(saveHdr));
    e.setAttribute("Denoise", int(s.Denoise));
    e.setAttribute("DenoiseStrength", s.DenoiseStrength);
    e.setAttribute("DenoiseSoftness", s.DenoiseSoftness);
    e.setAttribute("DenoiseColors", s.DenoiseColors);
    e.setAttribute("UsePreset", int(s.UsePreset));
    e.setAttribute("PresetName", s.PresetName);
    e.setAttribute("SettingsFn", s.SettingsFn);
    e.setAttribute("ForceDisableAutoClip", int(s.ForceDisableAutoClip));
    e.setAttribute("LocalContrastOptions-HaloReduction", s.LocalContrastOptions_HaloReduction);
    e.setAttribute("LocalContrastOptions-DenoiseStrength", fixed2(s.LocalContrastOptions_DenoiseStrength));
    e.setAttribute("LocalContrastOptions-DenoiseSoftness", fixed2(s.LocalContrastOptions_DenoiseSoftness));
}

/// Every attribute of the table; PresetSeries is not part of the element and is left alone.
void readSettings(const QDomElement &e, batchTaskItemSettings_t &s)
{
    // A fresh object supplies the fallbacks, so an attribute the list lacks resets its setting to
    // the default, whatever s held before. The exceptions are the two strings, which become empty,
    // and the three LocalContrastOptions values, which become 0.
    const batchTaskItemSettings_t d;
    s.Defringe = flagAttribute(e, "Defringe", d.Defringe);
    s.AutoCrop = flagAttribute(e, "AutoCrop", d.AutoCrop);
    s.AutoAlign = flagAttribute(e, "AutoAlign", d.AutoAlign);
    s.AutoLensCorrection = flagAttribute(e, "AutoLensCorrection", d.AutoLensCorrection);
    s.AutoLensCorrectionMode = intAttribute(e, "AutoLensCorrectionMode", d.AutoLensCorrectionMode);
    s.PanoramaMode = flagAttribute(e, "PanoramaMode", d.PanoramaMode);
    s.HdrMethod = intAttribute(e, "HdrMethod", d.HdrMethod);
    s.EVAEB = flagAttribute(e, "EVAEB", d.EVAEB);
    s.EVauto = flagAttribute(e, "EVauto", d.EVauto);
    s.ManualEVoption = intAttribute(e, "ManualEVoption", d.ManualEVoption);
    s.TrueHDRselectivity = intAttribute(e, "TrueHDRselectivity", d.TrueHDRselectivity);
    s.Selectivity_HighReject = intAttribute(e, "Selectivity_HighReject", d.Selectivity_HighReject);
    s.Selectivity_LowReject = intAttribute(e, "Selectivity_LowReject", d.Selectivity_LowReject);
    s.SmartMergeStrength = intAttribute(e, "SmartMergeStrength", d.SmartMergeStrength);
    s.Deghost = flagAttribute(e, "Deghost", d.Deghost);
    s.DeghostStrength = intAttribute(e, "DeghostStrength", d.DeghostStrength);
    s.DeghostSmoothness = intAttribute(e, "DeghostSmoothness", d.DeghostSmoothness);
    s.DeghostRepairOverUnder = flagAttribute(e, "DeghostRepairOverUnder", d.DeghostRepairOverUnder);
    s.DeghostBase = intAttribute(e, "DeghostBase", d.DeghostBase);
    s.SaveHDR = flagAttribute(e, "SaveHDR", d.SaveHDR);
    s.Denoise = flagAttribute(e, "Denoise", d.Denoise);
    s.DenoiseStrength = intAttribute(e, "DenoiseStrength", d.DenoiseStrength);
    s.DenoiseSoftness = intAttribute(e, "DenoiseSoftness", d.DenoiseSoftness);
    s.DenoiseColors = intAttribute(e, "DenoiseColors", d.DenoiseColors);
    // Read as a number, not a flag, because readTaskList tells apart 0 (a settings file), 1 (one
    // preset) and other values (a preset series).
    s.UsePreset = uint8_t(intAttribute(e, "UsePreset", d.UsePreset));
    s.PresetName = e.attribute("PresetName");
    s.SettingsFn = e.attribute("SettingsFn");
    s.ForceDisableAutoClip = flagAttribute(e, "ForceDisableAutoClip", d.ForceDisableAutoClip);
    s.LocalContrastOptions_HaloReduction = intAttribute(e, "LocalContrastOptions-HaloReduction", 0);
    s.LocalContrastOptions_DenoiseStrength = doubleAttribute(e, "LocalContrastOptions-DenoiseStrength");
    s.LocalContrastOptions_DenoiseSoftness = doubleAttribute(e, "LocalContrastOptions-DenoiseSoftness");
}

// Folders do not count, and a link counts by what it points to.
bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

/// The photo where the list says, else a file of the same name in the list's own folder (lists
/// travel with their photos, also from systems that separate folders with "\"). "" when neither.
QString findPhoto(const QString &path, const QString &listFolder)
{
    // A relative path is tried against the current directory of the process, not against the
    // list's folder.
    if (isFile(path))
        return path;
    // Cuts at whichever separator comes last: in "D:\shots\a.cr2" that is index 8, leaving
    // "a.cr2". With no separator both searches give -1, and mid(0) keeps the whole text.
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    QString moved;
    if (safeChildPath(listFolder, path.mid(cut + 1), moved) && isFile(moved))
        return moved;
    return QString();
}

// The message is HTML, so the path is escaped; otherwise a "<" or "&" in a folder name would be
// taken as markup.
QString unreadable(const QString &path)
{
    return tr("Error while loading the batch list.") + "<br><br>" + path.toHtmlEscaped();
}

// Lets each refusal in readTaskList leave in one statement. The caller may pass no error string,
// and one that is passed stays untouched when the list is read.
taskListReadStatus_t refuse(taskListReadStatus_t status, const QString &message, QString *error)
{
    if (error)
        *error = message;
    return status;
}
} // namespace

// The suffix is compared without regard to case, so "a.LMTX" stays as it is. A different suffix is
// kept and added to, not replaced: "a.xml" becomes "a.xml.lmtx".
QString taskListFileName(const QString &chosen)
{
    if (QFileInfo(chosen).suffix().toLower() == QLatin1String("lmtx"))
        return chosen;
    return chosen + ".lmtx";
}

bool writeTaskList(const QString &path, const taskListOptions_t &options, const QList<batchTask_t> &tasks,
                   QString *error)
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    QDomElement root = doc.createElement("Lumetrabatch");
    root.setAttribute("BatchListFileVersion", taskListFileVersion);
    root.setAttribute("ProgramVersion", LUMETRA_VERSION);
    doc.appendChild(root);

    QDomElement optionsElement = doc.createElement("Options");
    writeOptions(optionsElement, options);
    root.appendChild(optionsElement);

    QDomElement tasksElement = doc.createElement("Tasks");
    root.appendChild(tasksElement);
    // One value for every task in the list: format 0 writes SaveHDR as 1, and -1 writes it as 0.
    const bool saveHdr = options.hdrFormat >= 0;
    for (int t = 0; t < tasks.size(); ++t) {
        const batchTask_t &task = tasks.at(t);
        // The numbers only make the element names distinct. Reading goes by the order of the
        // children and ignores their names, so this order is the task order after loading; the
        // same holds for PresetN and FileN below.
        QDomElement taskElement = doc.createElement(QStringLiteral("Task%1").arg(t + 1));
        taskElement.setAttribute("Name", task.name);
        tasksElement.appendChild(taskElement);

        QDomElement settings = doc.createElement("Settings");
        writeSettings(settings, task.settings, saveHdr);
        taskElement.appendChild(settings);

        QDomElement series = doc.createElement("PresetSeries");
        for (int i = 0; i < task.settings.PresetSeries.size(); ++i) {
            QDomElement preset = doc.createElement(QStringLiteral("Preset%1").arg(i + 1));
            preset.setAttribute("Name", task.settings.PresetSeries.at(i));
            series.appendChild(preset);
        }
        taskElement.appendChild(series);

        QDomElement files = doc.createElement("Files");
        for (int i = 0; i < task.coreList.size(); ++i) {
            QDomElement file = doc.createElement(QStringLiteral("File%1").arg(i + 1));
            // Of each photo record only the path is saved, so records from a loaded list have
            // nothing else filled in.
            file.setAttribute("Path", task.coreList.at(i).path);
            files.appendChild(file);
        }
        taskElement.appendChild(files);

        QDomElement raw = doc.createElement("RawOptions");
        QDomElement dark = doc.createElement("DarkFrame");
        dark.setAttribute("Path", task.darkFrame);
        raw.appendChild(dark);
        QDomElement flat = doc.createElement("FlatFrame");
        flat.setAttribute("Path", task.flatFrame);
        raw.appendChild(flat);
        taskElement.appendChild(raw);
    }

    const QByteArray bytes = doc.toByteArray(4);
    stagedFile file(path);
    bool ok = file.create() && file.stream();
    // A short write, as on a full disk, counts as a failure and keeps commit() from being reached,
    // so an incomplete list is never committed.
    if (ok)
        ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file.stream()) == size_t(bytes.size());
    if (ok)
        ok = file.commit();
    if (!ok) {
        logMessage("%s: cannot write %s\n", "writeTaskList", path.toLocal8Bit().constData());
        if (error)
            *error = tr("Cannot write file: %1. You may not have the required permissions.").arg(path.toHtmlEscaped());
    }
    return ok;
}

taskListReadStatus_t readTaskList(const QString &path, const presetFolders_t &folders, taskListContent_t &content,
                                  QString *error, const std::function<void(int, int)> &progress)
{
    // Cleared before the first check, so that nothing from an earlier load remains when this list
    // is refused.
    content = taskListContent_t();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > maxTaskListBytes)
        return refuse(taskListUnreadable, unreadable(path), error);
    const QByteArray bytes = file.readAll();
    file.close();
    QDomDocument doc;
    // The size was checked before reading to avoid loading a huge file; it is checked again on the
    // bytes really read, since the file may have grown in between. The part limit goes to the
    // parser because a small file can still hold very many elements.
    if (bytes.size() > maxTaskListBytes || !parseXmlDocument(bytes, doc, nullptr, nullptr, nullptr, maxTaskListNodes))
        return refuse(taskListUnreadable, unreadable(path), error);

    // Finds the first element of this name at any depth. Without one, root is a null element whose
    // attributes read as empty, so the version line below is harmless and the check after it
    // refuses the list.
    const QDomElement root = doc.elementsByTagName("Lumetrabatch").item(0).toElement();
    bool ok = false;
    // "4.0" gives 40 and passes, "3.99" gives 39 after truncation and is refused, and there is no
    // upper limit. The comparison below is negated so that "nan", which parses as a number but
    // fails every comparison, is refused too.
    const float version = root.attribute("BatchListFileVersion").toFloat(&ok);
    // Compared as a float: a huge or non-numeric version must not pass through an int conversion.
    if (root.isNull() || !ok || !(std::trunc(version * 10.0f) >= 40.0f))
        return refuse(taskListWrongVersion, tr("Error! Wrong version of the batch list file."), error);

    // All names are checked before any task is loaded, across every Tasks element. One bad name
    // therefore refuses the whole list instead of leaving it half loaded.
    for (QDomElement tasks = root.firstChildElement("Tasks"); !tasks.isNull();
         tasks = tasks.nextSiblingElement("Tasks"))
        for (QDomElement task = tasks.firstChildElement(); !task.isNull(); task = task.nextSiblingElement()) {
            const QString name = task.attribute("Name");
            if (!isValidFileName(name))
                return refuse(taskListBadTaskName, tr("Invalid batch task name.") + "<br><br>" + name.toHtmlEscaped(),
                              error);
        }

    const QString listFolder = QFileInfo(path).absolutePath();
    const QDomElement firstOptions = root.firstChildElement("Options");
    // Settled before the main loop, so the result does not depend on whether Options stands before
    // or after Tasks in the file.
    const bool listHasHdrFormat = !firstOptions.isNull() && firstOptions.hasAttribute("HdrFormat");

    for (QDomElement node = root.firstChildElement(); !node.isNull(); node = node.nextSiblingElement()) {
        if (node.tagName() == QLatin1String("Options")) {
            content.hasOptions = true;
            content.options = readOptions(node);
            continue;
        }
        if (node.tagName() != QLatin1String("Tasks"))
            continue;
        int total = 0;
        for (QDomElement task = node.firstChildElement(); !task.isNull(); task = task.nextSiblingElement())
            ++total;
        // Counts the tasks that end up skipped as well, since notLoadedTasksMessage needs the full
        // number. It adds up over several Tasks elements, whereas total and done start again for
        // each one.
        content.taskCount += total;
        int done = 0;
        for (QDomElement taskElement = node.firstChildElement(); !taskElement.isNull();
             taskElement = taskElement.nextSiblingElement()) {
            batchTask_t task;
            task.name = taskElement.attribute("Name");
            bool photosFound = true, seriesPresetMissing = false;
            for (QDomElement part = taskElement.firstChildElement(); !part.isNull() && photosFound;
                 part = part.nextSiblingElement()) {
                const QString kind = part.tagName();
                if (kind == QLatin1String("Settings")) {
                    readSettings(part, task.settings);
                } else if (kind == QLatin1String("PresetSeries")) {
                    for (QDomElement p = part.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
                        const QString preset = p.attribute("Name");
                        const QString own = presetFilePath(preset, folders);
                        // The getPresetPath result is only logged; whether a preset is kept
                        // depends on the path from presetFilePath.
                        logMessage("p = %s, getPresetPath(p) = %s\n", preset.toLocal8Bit().constData(),
                                   getPresetPath(preset, folders).toLocal8Bit().constData());
                        // A missing preset is left out and the others keep their order: A, B, C
                        // without B becomes A, C. The flag takes effect only if the task turns out
                        // to use its series, which may not be known yet because Settings can
                        // follow this element.
                        if (isFile(own))
                            task.settings.PresetSeries.append(preset);
                        else
                            seriesPresetMissing = true;
                    }
                } else if (kind == QLatin1String("Files")) {
                    for (QDomElement f = part.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
                        const QString found = findPhoto(f.attribute("Path"), listFolder);
                        // One missing photo is enough to drop the task. The break ends the file
                        // loop, and the cleared flag ends the loop over the remaining parts.
                        if (found.isEmpty()) {
                            photosFound = false;
                            break;
                        }
                        batchTaskItemCore_t core;
                        core.path = found;
                        task.coreList.append(core);
                    }
                } else if (kind == QLatin1String("RawOptions")) {
                    // If an element is absent, the lookup gives a null element and the path
                    // becomes empty. Unlike the photos, these two frames are not searched for:
                    // their paths are kept as saved even if no such file exists.
                    task.darkFrame = part.firstChildElement("DarkFrame").attribute("Path");
                    task.flatFrame = part.firstChildElement("FlatFrame").attribute("Path");
                }
            }
            // Only a photo that is named and not found refuses the task; a task saved without photos
            // comes back as it was saved.
            if (!photosFound) {
                content.notLoaded.append(task.name);
            } else {
                batchTaskItemSettings_t &s = task.settings;
                bool presetMissing = false;
                // Decided only after all parts are read, because Settings and PresetSeries may
                // come in either order. If the settings file is gone, the task switches to preset
                // mode with "default *", so it still loads and is named in missingPresets.
                if (s.UsePreset == 0) {
                    if (!isFile(s.SettingsFn)) {
                        s.UsePreset = 1;
                        s.PresetName = QStringLiteral("default *");
                        presetMissing = true;
                    }
                } else if (s.UsePreset == 1) {
                    if (!isFile(presetFilePath(s.PresetName, folders))) {
                        s.PresetName = QStringLiteral("default *");
                        presetMissing = true;
                    }
                } else {
                    // A series gets no replacement preset. The task keeps the entries that were
                    // found, and that can be none.
                    presetMissing = seriesPresetMissing;
                }
                if (presetMissing)
                    content.missingPresets.append(task.name);
                // Without HdrFormat in the list, the SaveHDR flags of the tasks are the only sign
                // that HDR files were wanted. Skipped tasks do not count.
                if (!listHasHdrFormat && s.SaveHDR)
                    content.oldListSavesHdr = true;
                content.tasks.append(task);
            }
            // Reported for skipped tasks too, so done always reaches total.
            if (progress)
                progress(++done, total);
        }
    }
    // This status is returned even when every task was skipped, so the caller has to look at
    // notLoaded and missingPresets as well.
    return taskListRead;
}

QString missingPresetsMessage(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    return tr("Could not find all presets defined for the following tasks:") + taskNameHtmlList(names);
}

// The names must come from the same load as taskCount, because the loaded number is their
// difference: 2 names out of 10 tasks give "Loaded 8 tasks out of 10." With no names there is no
// message.
QString notLoadedTasksMessage(const QStringList &names, int taskCount)
{
    if (names.isEmpty())
        return QString();
    return tr("The following tasks were not loaded because the input photos were not found:") +
           taskNameHtmlList(names) + tr("Loaded %1 tasks out of %2.").arg(taskCount - names.size()).arg(taskCount);
}

// Accepts the three formats together or not at all: each must be among the items offered, and on
// false tm, project and hdr keep their values. A list without an HDR format passes only if
// hdrItems contains -1.
bool taskListOutputFormats(const taskListOptions_t &options, const QList<int> &toneMappingItems,
                           const QList<int> &projectItems, const QList<int> &hdrItems, int &tm, int &project, int &hdr)
{
    if (!options.hasToneMappingFormat || !toneMappingItems.contains(options.toneMappingFormat) ||
        !projectItems.contains(options.projectFormat) || !hdrItems.contains(options.hdrFormat))
        return false;
    tm = options.toneMappingFormat;
    project = options.projectFormat;
    hdr = options.hdrFormat;
    // With no tone mapped image, project 0 and a negative HDR code, a batch would have no output
    // chosen, so JPEG is put in. With an HDR code of 0 or more, tm stays at none.
    if (outputFormatFromCode(tm) == outputFormat_t::none && project == 0 && hdr < 0)
        tm = int(outputFormat_t::jpeg);
    return true;
}
