/*
 * Reads Lensfun XML files into lists of mounts, cameras and lenses, tells which lenses fit a
 * camera, and fetches the correction data of one lens. Construction lists the files, loadDatabase
 * parses them into records, and each record keeps its fileIndex and user flag as the way back to
 * its file. Calibration elements are skipped in that pass; getInterpolatedCalibData later reopens
 * the lens's file, lets readLensCalibration collect the entries, and interpolates them for the
 * given focal length and aperture. The record lists, the file lists and the fileIndex values
 * belong together: an index means something only against the list it was made from.
 */
#include "engine/lens/lensfunDb.h"

#include "engine/core/debugLog.h"
#include "engine/core/poolHandOver.h"
#include "engine/platform/registrySettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

namespace
{

// Ids only tell records apart within a run, so the counter is never reset, also not by a reload.
std::atomic<int> recordCounter{0};

// The XML reader has already decoded entities once, so "&amp;" is left here only when the file
// escaped it twice. It must be replaced before the bare "&", or "A &amp; B" would become "A
// andamp; B". Both the database reader and readLensCalibration pass model names through here,
// which is what lets their results be compared.
QString rewriteModel(QString model)
{
    model.replace("&amp;", "and");
    model.replace("&", "and");
    return model;
}

double readNumber(const QStringRef &text)
{
    return text.toString().toDouble(); // C locale; 0 when not a number
}

double readNumber(const QString &text)
{
    return text.toDouble();
}

// Accepts a ratio such as "3:2", giving 3 / 2 = 1.5, or a plain number such as "1.333". A text
// with a colon that does not parse, or whose second number is below 1, gives 1.5, which also rules
// out a division by zero. A text without a colon that is no number gives 0.
double readAspectRatio(const QString &text)
{
    if (text.contains(':')) {
        int w = 1, h = 1;
        const QByteArray bytes = text.toUtf8();
        if (std::sscanf(bytes.constData(), "%d:%d", &w, &h) == 2 && h >= 1)
            return double(w) / double(h);
        return 1.5;
    }
    return text.toDouble();
}

// Elements in another language only repeat the untranslated name.
bool isTranslation(const QXmlStreamReader &xml)
{
    // Only these three elements are tested for a language, so a "lang" attribute on another
    // element has no effect.
    const QStringRef name = xml.name();
    if (name != QLatin1String("name") && name != QLatin1String("maker") && name != QLatin1String("model"))
        return false;
    return !xml.attributes().value(QLatin1String("lang")).isEmpty();
}

// The elements the database reader acts on; the names are compared once per tag.
enum class element_t {
    none,
    other,
    name,
    compat,
    maker,
    model,
    mount,
    cropfactor,
    aspectRatio,
    focal,
    aperture,
    camera,
    lens,
    calibration
};

// A linear search with exact, case-sensitive names. An unlisted tag gives other, never none; none
// is left to the reader as its mark for "ignore the text that follows".
element_t elementKind(const QStringRef &name)
{
    static const struct {
        const char *text;
        element_t kind;
    } kinds[] = {{"name", element_t::name},
                 {"compat", element_t::compat},
                 {"maker", element_t::maker},
                 {"model", element_t::model},
                 {"mount", element_t::mount},
                 {"cropfactor", element_t::cropfactor},
                 {"aspect-ratio", element_t::aspectRatio},
                 {"focal", element_t::focal},
                 {"aperture", element_t::aperture},
                 {"camera", element_t::camera},
                 {"lens", element_t::lens},
                 {"calibration", element_t::calibration}};
    for (const auto &k : kinds)
        if (name == QLatin1String(k.text))
            return k.kind;
    return element_t::other;
}

// The same test as the overload above, for a caller that has already classified the tag and so
// needs no further string comparison.
bool isTranslation(const QXmlStreamReader &xml, element_t kind)
{
    if (kind != element_t::name && kind != element_t::maker && kind != element_t::model)
        return false;
    return !xml.attributes().value(QLatin1String("lang")).isEmpty();
}

// The favourite marks stored under a settings group, by favourite key.
QHash<QString, bool> favouriteMarks(QSettings &settings, const QString &group)
{
    // childKeys lists only the keys directly inside the group, so a key containing "/" would be
    // missed as a subgroup; lensfunFavouriteKey keeps that character out. The endGroup call must
    // match beginGroup, because the same settings object is used for a second group afterwards.
    QHash<QString, bool> marks;
    settings.beginGroup(group);
    for (const QString &key : settings.childKeys())
        marks.insert(key, settings.value(key, false).toBool());
    settings.endGroup();
    return marks;
}

} // namespace

lensfunDb::favouriteMarks_t lensfunDb::favouriteMarks_t::read()
{
    // One settings read for a whole load rather than one per record.
    const std::unique_ptr<QSettings> settings = openRegistryKey();
    return {favouriteMarks(*settings, "LensFun/Favourite/Camera"), favouriteMarks(*settings, "LensFun/Favourite/Lens")};
}

// Maps the spellings of a maker found in data files to one name, for example "Eastman Kodak
// Company" to "Kodak". The comparison is exact, including case and punctuation, which is why
// variants differing by one full stop are listed separately. A maker not in the table comes back
// unchanged.
QString normalizeMakerName(const QString &maker)
{
    struct group_t {
        const char *result;
        std::initializer_list<const char *> texts;
    };
    static const group_t groups[] = {
        {"Casio", {"CASIO", "Casio Computer Co.,Ltd", "Casio Computer Co.,Ltd."}},
        {"Kodak", {"Kodak", "Eastman Kodak Company"}},
        {"Konica Minolta", {"Konica Minolta", "Minolta Co., Ltd.", "Konica Minolta Camera, Inc."}},
        {"Ricoh", {"Ricoh", "Ricoh Imaging Company, Ltd."}},
        {"Nikon", {"Nikon", "Nikon Corporation"}},
        {"Samsung", {"Samsung", "Samsung Techwin", "Samsung Techwin Co."}},
        {"Pentax", {"Pentax", "Asahi Optical Co.,Ltd", "Pentax Corporation"}},
        {"Olympus",
         {"OLYMPUS CORPORATION", "Olympus", "Olympus Corporation", "Olympus Imaging Corp.", "Olympus Optical Co.,Ltd"}},
        {"Seiko Epson", {"SEIKO EPSON CORP."}},
    };
    for (const group_t &group : groups)
        for (const char *text : group.texts)
            if (maker == QLatin1String(text))
                return QString::fromLatin1(group.result);
    return maker;
}

// Builds the settings key of a camera or lens, for example "Nikon|D90|1.523". The crop factor is
// part of it, so records with the same maker and model but different crop factors are marked
// separately. Changing the format, or the six significant digits, would orphan the marks already
// stored.
QString lensfunFavouriteKey(const QString &maker, const QString &model, double cropfactor)
{
    QString key = QString("%1|%2|%3").arg(maker, model, QString::number(cropfactor, 'g', 6));
    // QSettings treats "/" as a group separator, so a name containing it would end up in a
    // subgroup that favouriteMarks does not read.
    key.replace('/', '-');
    return key;
}

// A folder that is missing, or holds no XML file, counts as absent and the system's data folder is
// used. The result is not checked, so loadDatabase is where a missing system folder shows up, as
// an empty file list.
QString lensfunDbFolderOrSystem(const QString &dbFolder)
{
    if (!QDir(dbFolder).entryList({"*.xml"}, QDir::Files).isEmpty())
        return dbFolder;
    return QStringLiteral("/usr/share/lensfun/version_1");
}

// The object is returned even when loading failed, so success has to be read from loaded, which
// may be null. The caller owns the result and hands it back through deleteLensDatabase.
lensfunDb *makeLensDatabase(const QString &dbFolder, const QString &userFolder, bool *loaded)
{
    auto *database = new lensfunDb(lensfunDbFolderOrSystem(dbFolder), userFolder);
    const bool ok = database->loadDatabase();
    if (loaded)
        *loaded = ok;
    return database;
}

void deleteLensDatabase(lensfunDb *database)
{
    delete database;
}

// Lists the data files and finds a version text, but parses no data; the record lists are filled
// by loadDatabase. The version comes from "version.txt" two folders above the data, else from the
// time stamp beside them, and stays "?" when neither can be used.
lensfunDb::lensfunDb(const QString &dbFolder_, const QString &userFolder_)
    : dbFolder(dbFolder_), userFolder(userFolder_), version("?")
{
    listFiles();
    QFile file(dbFolder + "/../../version.txt");
    if (file.open(QIODevice::ReadOnly)) {
        version = QString::fromUtf8(file.readAll());
        return;
    }
    // Lensfun's own layout (the system's data package, lensfun-update-data) dates the database by
    // the seconds since 1970 in "timestamp.txt" beside the data files.
    QFile stamp(dbFolder + "/timestamp.txt");
    if (stamp.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The stamp is converted in UTC, so the date doesn't depend on the machine's time zone:
        // 1700000000 gives "2023-11-14". A text that is no number, or not above zero, leaves the
        // version as it was.
        const qint64 seconds = QString::fromLatin1(stamp.read(32)).trimmed().toLongLong(&ok);
        if (ok && seconds > 0)
            version = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyy-MM-dd");
    }
}

// The position of a name in these lists becomes the fileIndex of the records read from that file.
// Listing again while old records are in use can therefore make their index point to a different
// file.
void lensfunDb::listFiles()
{
    auto list = [](const QString &folder) {
        if (folder.isEmpty() || !QDir(folder).exists())
            return QStringList();
        // QDir's default order: by name, ignoring case; the filter matches "*.XML" too.
        QDir dir(folder, "*.xml", QDir::Name | QDir::IgnoreCase, QDir::AllEntries | QDir::NoDotAndDotDot);
        return dir.entryList();
    };
    dbFiles = list(dbFolder);
    userFiles = list(userFolder);
}

// Turns a record's fileIndex and user flag back into a path. The flag chooses the list, because
// both lists count from 0 and the same index is valid in each. An index outside the list gives an
// empty string, which callers must test for.
QString lensfunDb::dataFilePath(int fileIndex, bool user) const
{
    const QStringList &files = user ? userFiles : dbFiles;
    if (fileIndex < 0 || fileIndex >= files.size())
        return QString();
    return (user ? userFolder : dbFolder) + "/" + files.at(fileIndex);
}

// Rebuilds the three record lists: database files first, then the fixed-lens marking, then user
// files. It returns false only when no database file is listed; a file that fails to parse ends
// its own loop, and the records gathered before it stay.
bool lensfunDb::loadDatabase()
{
    // Cleared before the check below, so a reload that finds no files leaves an empty database
    // rather than the old records.
    mounts.clear();
    cameras.clear();
    lenses.clear();

    if (dbFiles.isEmpty()) {
        logMessage("Lensfun database not found in '%s'\n", dbFolder.toUtf8().constData());
        return false;
    }
    if (userFiles.isEmpty())
        logMessage("No user defined lensfun data found in '%s'\n", userFolder.toUtf8().constData());
    const favouriteMarks_t favourites = favouriteMarks_t::read();

    // The files are parsed side by side; what they give is taken, logged and numbered in file
    // order, up to the first file that fails, as a reading one after the other would.
    struct parsed_t {
        QList<lensfunMount_t> mounts;
        QList<lensfunCamera_t> cameras;
        QList<lensfunLens_t> lenses;
        // Stays false until the parser reports success; the loop that collects the results stops
        // at the first slot where it is false.
        bool ok = false;
        // Filled only for XML errors; a file that could not be opened leaves it empty.
        QString error;
    };
    // One slot per file, sized before the parallel part starts. Each task writes only to its own
    // slot, so no lock is needed and the vector never moves under a running task.
    std::vector<parsed_t> parsed(size_t(dbFiles.size()));
    std::vector<int> order(parsed.size());
    std::iota(order.begin(), order.end(), 0);
    // The call returns once all files are parsed, so the captured references stay valid. Logging,
    // id numbering and changes to the member lists are left to the loop below, to keep the tasks
    // free of shared writes.
    blockingMapInPool(order, [&](int i) {
        const QString lower = dbFiles.at(i).toLower();
        // Whether a camera has a fixed lens is taken from the file's name here, not from its
        // contents; user files are recognised by "compact#" instead.
        const bool compact = lower.contains("compact-") || lower.contains("actioncams");
        parsed_t &p = parsed[size_t(i)];
        p.ok = parseDataFile(dbFolder + "/" + dbFiles.at(i), i, compact, p.mounts, p.cameras, p.lenses, false,
                             favourites, &p.error);
    });
    for (int i = 0; i < dbFiles.size(); ++i) {
        const QString path = dbFolder + "/" + dbFiles.at(i);
        logMessage("(%d/%d) %s\n", i + 1, int(dbFiles.size()), path.toUtf8().constData());
        parsed_t &p = parsed[size_t(i)];
        if (!p.ok) {
            if (!p.error.isEmpty())
                logMessage("XML error: %s\n", p.error.toUtf8().constData());
            logMessage("XML parsing error: %s\n", path.toUtf8().constData());
            break;
        }
        // Set here because the parser gets no such flag; the marking step after this loop reads
        // it.
        const bool misc = dbFiles.at(i).toLower().contains("misc.xml");
        for (lensfunCamera_t &camera : p.cameras)
            camera.misc = misc;
        appendNumbered(p.mounts, p.cameras, p.lenses, mounts, cameras, lenses);
    }

    // The generic cameras of the miscellaneous file name no real mount: they have a fixed lens.
    for (lensfunCamera_t &camera : cameras) {
        if (!camera.misc)
            continue;
        // This has to wait until every database file has been added, since the mount may be
        // defined in a later file than the camera. It runs before the user files are read, so a
        // mount defined only there does not count. The names must match exactly.
        bool known = false;
        for (const lensfunMount_t &mount : mounts)
            if (mount.name == camera.mount) {
                known = true;
                break;
            }
        if (!known)
            camera.compact = true;
    }

    // Here fileIndex counts within userFiles, and the user flag passed as true is what keeps it
    // apart from a database index. The files are parsed one at a time, and the first one that
    // fails ends the loop.
    for (int j = 0; j < userFiles.size(); ++j) {
        const QString path = userFolder + "/" + userFiles.at(j);
        logMessage("(%d/%d) %s\n", j + 1, int(userFiles.size()), path.toUtf8().constData());
        const bool compact = userFiles.at(j).toLower().contains("compact#");
        QList<lensfunMount_t> newMounts;
        QList<lensfunCamera_t> newCameras;
        QList<lensfunLens_t> newLenses;
        QString error;
        if (!parseDataFile(path, j, compact, newMounts, newCameras, newLenses, true, favourites, &error)) {
            if (!error.isEmpty())
                logMessage("XML error: %s\n", error.toUtf8().constData());
            logMessage("XML parsing error: %s\n", path.toUtf8().constData());
            break;
        }
        appendNumbered(newMounts, newCameras, newLenses, mounts, cameras, lenses);
    }
    return true;
}

// Reads a single file into the caller's lists. The records go through local lists first, so a
// failing file leaves the caller's lists unchanged. The favourite marks are read from the settings
// anew on each call.
bool lensfunDb::parseDatabaseFile(const QString &path, int fileIndex, bool compact, QList<lensfunMount_t> &mountList,
                                  QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList, bool user)
{
    QList<lensfunMount_t> newMounts;
    QList<lensfunCamera_t> newCameras;
    QList<lensfunLens_t> newLenses;
    QString error;
    if (!parseDataFile(path, fileIndex, compact, newMounts, newCameras, newLenses, user, favouriteMarks_t::read(),
                       &error)) {
        if (!error.isEmpty())
            logMessage("XML error: %s\n", error.toUtf8().constData());
        return false;
    }
    appendNumbered(newMounts, newCameras, newLenses, mountList, cameraList, lensList);
    return true;
}

// Gives a file's records their final ids and appends them to the target lists. With the counter at
// 10 and a file of one mount, two cameras and one lens, the local ids 0 to 3 become 10 to 13 and
// the counter moves to 14. The new lists are changed in place, so passing them a second time would
// shift their ids again.
void lensfunDb::appendNumbered(QList<lensfunMount_t> &newMounts, QList<lensfunCamera_t> &newCameras,
                               QList<lensfunLens_t> &newLenses, QList<lensfunMount_t> &mountList,
                               QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList)
{
    // The parser numbers a file's records from 0 in the order they end; the run's counter gives
    // the file one block, so ids keep that order and stay unique within the run.
    const int base = recordCounter.fetch_add(newMounts.size() + newCameras.size() + newLenses.size());
    for (lensfunMount_t &r : newMounts)
        r.id += base;
    for (lensfunCamera_t &r : newCameras)
        r.id += base;
    for (lensfunLens_t &r : newLenses)
        r.id += base;
    mountList += newMounts;
    cameraList += newCameras;
    lensList += newLenses;
}

// Parses one file in a single forward pass: a start tag opens a record, text fills its fields, and
// the end tag finishes and appends it. It touches no member lists and no counter, which is what
// allows several files to be parsed at once. After a failure the output lists may still hold the
// records that ended before the error, so callers discard them.
bool lensfunDb::parseDataFile(const QString &path, int fileIndex, bool compact, QList<lensfunMount_t> &mountList,
                              QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList, bool user,
                              const favouriteMarks_t &favourites, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The whole database is read at every start: one read per file.
    const QByteArray content = file.readAll();
    file.close();
    const QHash<QString, bool> &cameraFavourites = favourites.cameras;
    const QHash<QString, bool> &lensFavourites = favourites.lenses;

    QXmlStreamReader xml(content);
    // The element whose text is expected next; none and other make the text branch ignore what
    // follows.
    element_t element = element_t::none;
    bool inMount = false, inCamera = false, inLens = false;
    lensfunMount_t mount;
    lensfunCamera_t camera;
    lensfunLens_t lens;
    // Shared by mounts, cameras and lenses, so the ids are unique across all three kinds;
    // appendNumbered relies on them filling 0 to count - 1 without gaps.
    int localId = 0;

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            element = elementKind(xml.name());
            if (element == element_t::calibration) {
                // Calibration data are read only when a lens is corrected.
                xml.skipCurrentElement();
                element = element_t::none;
                break;
            }
            // Without this, the text of a translated name would overwrite the untranslated one, as
            // the last text read wins.
            if (isTranslation(xml, element))
                element = element_t::none;
            if (inLens && element == element_t::focal) {
                const QXmlStreamAttributes attributes = xml.attributes();
                // The range is held in attributes, so it is read at the start tag rather than in
                // the text branch. An absent attribute reads as 0.
                lens.focalMin = readNumber(attributes.value(QLatin1String("min")));
                lens.focalMax = readNumber(attributes.value(QLatin1String("max")));
            } else if (inLens && element == element_t::aperture) {
                const QXmlStreamAttributes attributes = xml.attributes();
                lens.apertureMin = readNumber(attributes.value(QLatin1String("min")));
                lens.apertureMax = readNumber(attributes.value(QLatin1String("max")));
            }
            // "mount" is both a record of its own and a field inside cameras and lenses. Only
            // outside those two does it open a record; inside them its text is the name of the
            // mount.
            if (element == element_t::mount && !inCamera && !inLens) {
                mount = lensfunMount_t();
                mount.fileIndex = fileIndex;
                inMount = true;
            } else if (element == element_t::camera) {
                // Starting from a fresh record keeps values of the previous camera from leaking
                // into one that lacks some elements.
                camera = lensfunCamera_t();
                camera.fileIndex = fileIndex;
                camera.compact = compact;
                camera.user = user;
                inCamera = true;
            } else if (element == element_t::lens) {
                lens = lensfunLens_t();
                lens.fileIndex = fileIndex;
                lens.user = user;
                inLens = true;
            }
            break;
        }
        case QXmlStreamReader::Characters: {
            if (element == element_t::none || element == element_t::other || xml.isWhitespace())
                break;
            const QString text = xml.text().toString();
            if (inMount) {
                if (element == element_t::name)
                    mount.name = text;
                else if (element == element_t::compat)
                    mount.compat.append(text);
            } else if (inCamera) {
                if (element == element_t::maker) {
                    // Both spellings are kept: the favourite key below is built from the
                    // normalised one.
                    camera.maker = text;
                    camera.makerNormalized = normalizeMakerName(text);
                } else if (element == element_t::model) {
                    camera.model = rewriteModel(text);
                } else if (element == element_t::mount) {
                    camera.mount = text;
                } else if (element == element_t::cropfactor) {
                    camera.cropfactor = readNumber(text);
                }
            } else if (inLens) {
                if (element == element_t::maker)
                    lens.maker = text;
                else if (element == element_t::model)
                    lens.model = rewriteModel(text);
                else if (element == element_t::mount)
                    lens.mounts.append(text);
                else if (element == element_t::cropfactor)
                    lens.cropfactor = readNumber(text);
                else if (element == element_t::aspectRatio)
                    lens.aspectRatio = readAspectRatio(text);
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            // A closing "mount" inside a camera or lens finds inMount false and falls through to
            // the reset below, without adding a record.
            const element_t closed = elementKind(xml.name());
            if (closed == element_t::mount && inMount) {
                mount.id = localId++;
                mountList.append(mount);
                inMount = false;
            } else if (closed == element_t::camera && inCamera) {
                // The key needs maker, model and crop factor, which may come in any order, so the
                // mark is looked up only when the record is complete.
                camera.favourite = cameraFavourites.value(
                    lensfunFavouriteKey(camera.makerNormalized, camera.model, camera.cropfactor), false);
                camera.id = localId++;
                cameraList.append(camera);
                inCamera = false;
            } else if (closed == element_t::lens && inLens) {
                // Lens keys use the maker as written in the file, unlike camera keys. Whatever
                // stores a mark must build the key the same way, or it will not be found here.
                lens.favourite =
                    lensFavourites.value(lensfunFavouriteKey(lens.maker, lens.model, lens.cropfactor), false);
                lens.id = localId++;
                lensList.append(lens);
                inLens = false;
            }
            // Text after a closing tag never belongs to the closed element.
            element = element_t::none;
            break;
        }
        default:
            break;
        }
    }
    // Malformed XML ends the loop above just as a normal end of file does, so the two are told
    // apart here.
    if (xml.hasError()) {
        if (errorText)
            *errorText = xml.errorString();
        return false;
    }
    return true;
}

// A lens fits when it names the camera's mount itself, or a mount that the camera mount's record
// lists as compatible. Compatibility is looked up from the camera's side only and is not followed
// further: if mount A lists B and B lists C, a camera with A takes lenses for B but not for C. The
// mounts must have been loaded first.
bool lensfunDb::isLensCompatible(const lensfunCamera_t &camera, const lensfunLens_t &lens) const
{
    if (lens.mounts.contains(camera.mount))
        return true;
    const lensfunMount_t *record = nullptr;
    for (const lensfunMount_t &m : mounts)
        if (m.name.compare(camera.mount, Qt::CaseInsensitive) == 0) {
            record = &m;
            break;
        }
    if (!record)
        return false;
    for (const QString &c : record->compat)
        for (const QString &m : lens.mounts)
            if (c.compare(m, Qt::CaseInsensitive) == 0 || camera.mount.compare(m, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// Searches one file for lens elements with the maker and model of the given lens and copies the
// calibration of the one nearest in crop factor. True means only that the file was read to its
// end: with no match, data stays in its reset state. After false, data may already hold a match
// found before the error.
bool lensfunDb::readLensCalibration(const QString &path, const lensfunLens_t &lens, calibData_t &data)
{
    resetCalibData(data);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    QXmlStreamReader xml(&file);
    QString element;
    bool inLens = false, inCalibration = false, matched = false;
    // Collects the lens element being read; it is copied to data only if that element turns out to
    // be the best match so far.
    calibData_t work;
    QString maker, model;
    double cropfactor = 1.0;
    double bestDistance = -1; // -1: no lens element taken yet

    // Not-a-number marks a missing or empty attribute, so that a written "0" remains
    // distinguishable and is kept as 0.
    auto number = [&xml](const char *name) -> double {
        const QStringRef value = xml.attributes().value(QLatin1String(name));
        return value.isEmpty() ? std::nan("") : value.toString().toDouble();
    };
    // Missing or empty attributes take the entry's default; other texts read as 0.
    auto attr = [&number](const char *name, double fallback) {
        const double v = number(name);
        return std::isnan(v) ? fallback : v;
    };

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Only the text branch uses this member of the pair, so blanking it hides translated
            // text, while the tag tests below still see the real name.
            element = isTranslation(xml) ? QString() : xml.name().toString();
            const QStringRef name = xml.name();
            if (inLens) {
                // Entries are collected only once maker and model have matched, so those two
                // elements must come before the calibration inside a lens.
                if (inCalibration && matched) {
                    const QStringRef modelName = xml.attributes().value(QLatin1String("model"));
                    if (name == QLatin1String("distortion")) {
                        if (modelName == QLatin1String("ptlens")) {
                            work.lens.ptlens_list.append({attr("focal", -1), attr("a", 0), attr("b", 0), attr("c", 0)});
                            // The model follows the last distortion element read. All entries stay
                            // in their own lists, but if a lens has ptlens entries followed by
                            // poly3 ones, poly3 is the model that is kept.
                            work.lens.model = 0;
                        } else if (modelName == QLatin1String("poly3")) {
                            work.lens.poly3_list.append({attr("focal", -1), attr("k1", 0)});
                            work.lens.model = 1;
                        } else if (modelName == QLatin1String("poly5")) {
                            work.lens.poly5_list.append({attr("focal", -1), attr("k1", 0), attr("k2", 0)});
                            work.lens.model = 2;
                        }
                    } else if (name == QLatin1String("tca")) {
                        if (modelName == QLatin1String("linear")) {
                            // The red and blue factors may be written as "kr" and "kb" or as "r"
                            // and "b"; the longer name wins when both are there. A factor given
                            // under neither name is 1, which means no scaling.
                            const double kr =
                                xml.attributes().hasAttribute(QLatin1String("kr")) ? attr("kr", 1) : attr("r", 1);
                            const double kb =
                                xml.attributes().hasAttribute(QLatin1String("kb")) ? attr("kb", 1) : attr("b", 1);
                            work.tca.linear_list.append({attr("focal", -1), kr, kb});
                            work.tca.model = 0;
                        } else if (modelName == QLatin1String("poly3")) {
                            work.tca.poly3_list.append(
                                {attr("focal", -1), attr("br", 0), attr("vr", 1), attr("bb", 0), attr("vb", 1)});
                            work.tca.model = 1;
                        }
                    } else if (name == QLatin1String("vignetting")) {
                        if (modelName == QLatin1String("pa")) {
                            work.vignetting.pa_list.append({attr("focal", -1), attr("aperture", -1),
                                                            attr("distance", -1), attr("k1", 0), attr("k2", 0),
                                                            attr("k3", 0)});
                            work.vignetting.model = 0;
                        }
                    }
                }
                if (name == QLatin1String("calibration"))
                    inCalibration = true;
            }
            if (name == QLatin1String("lens")) {
                if (inLens) {
                    logMessage("XML error: nested lens element\n");
                    return false;
                }
                // Everything gathered for the previous lens is dropped here, so entries of
                // different lens elements don't mix.
                resetCalibData(work);
                maker.clear();
                model.clear();
                cropfactor = 1.0;
                matched = false;
                inCalibration = false;
                inLens = true;
            }
            break;
        }
        case QXmlStreamReader::Characters: {
            if (!inLens || xml.isWhitespace() || element.isEmpty())
                break;
            if (element == QLatin1String("maker"))
                maker = xml.text().toString();
            else if (element == QLatin1String("cropfactor"))
                cropfactor = readNumber(xml.text());
            else if (element == QLatin1String("model"))
                model = rewriteModel(xml.text().toString());
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringRef name = xml.name();
            if (inLens && (name == QLatin1String("maker") || name == QLatin1String("model"))) {
                // Tested after either closing tag, so maker and model may come in either order;
                // the second one completes the match.
                if (maker == lens.maker && model == lens.model)
                    matched = true;
            } else if (name == QLatin1String("lens")) {
                if (matched) {
                    const double d = std::fabs(lens.cropfactor - cropfactor);
                    // Ties go to the later element. For a lens record with crop factor 1.5, an
                    // element with 1.0 is taken first at distance 0.5, then replaced by one with
                    // 1.6 at distance 0.1; a further one with 2.0 is also 0.5 away and is passed
                    // over.
                    if (bestDistance < 0 || !(d > bestDistance)) {
                        // The whole structure is replaced by the copy, so the ratio it held is
                        // saved and put back.
                        const double ratio = data.cropfactor_ratio;
                        data = work;
                        data.cropfactor_ratio = ratio;
                        // A model of -1 means that no entry of that kind was found.
                        data.lens.enabled = data.lens.model != -1;
                        data.tca.enabled = data.tca.model != -1;
                        data.vignetting.enabled = data.vignetting.model != -1;
                        logMessage("- lens.enabled=%d\n", int(data.lens.enabled));
                        logMessage("- tca.enabled=%d\n", int(data.tca.enabled));
                        logMessage("- vignetting.enabled=%d\n", int(data.vignetting.enabled));
                        bestDistance = d;
                    }
                }
                inLens = false;
                matched = false;
            } else if (name == QLatin1String("calibration")) {
                inCalibration = false;
            }
            element.clear();
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError()) {
        logMessage("XML error: %s\n", xml.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

// Rereads the lens's file on each call, then fills data with values for the given focal length and
// aperture. The result is true when at least one kind of calibration was found. The optional range
// outputs are written even if none was, but stay untouched on the early returns.
bool lensfunDb::getInterpolatedCalibData(const lensfunCamera_t &camera, const lensfunLens_t &lens, double focal,
                                         double aperture, calibData_t &data, double *focalMinOut, double *focalMaxOut,
                                         double *apertureMinOut, double *apertureMaxOut) const
{
    if (camera.fileIndex < 0 || lens.fileIndex < 0)
        return false;
    // A record copied before a reload may name a file that is no longer listed.
    const QString path = dataFilePath(lens.fileIndex, lens.user);
    if (path.isEmpty())
        return false;
    if (!readLensCalibration(path, lens, data)) {
        logMessage("XML parsing error: %s\n", path.toUtf8().constData());
        return false;
    }
    logMessage(": calibData->lens.ptlens_list.count()=%d\n", int(data.lens.ptlens_list.count()));
    logMessage(": calibData->lens.poly3_list.count()=%d\n", int(data.lens.poly3_list.count()));
    logMessage(": calibData->lens.poly5_list.count()=%d\n", int(data.lens.poly5_list.count()));
    logMessage(": calibData->tca.linear_list.count()=%d\n", int(data.tca.linear_list.count()));
    logMessage(": calibData->tca.poly3_list.count()=%d\n", int(data.tca.poly3_list.count()));
    logMessage(": calibData->vignetting.pa_list.count()=%d\n", int(data.vignetting.pa_list.count()));

    // The limits start reversed, minimum above maximum, so that the first entry compared sets
    // both. If they come out still reversed, no entry supplied a range.
    double focalMin = 999, focalMax = 1;
    interpolateDistortion(focal, data, focalMin, focalMax);
    interpolateTCA(focal, data, focalMin, focalMax);

    double apertureMin = 999, apertureMax = 1;
    if (data.vignetting.pa_list.isEmpty()) {
        // Clears the coefficients so that no vignetting value remains from earlier use of the same
        // structure.
        data.vignetting.pa.k1 = data.vignetting.pa.k2 = data.vignetting.pa.k3 = 0;
    } else {
        // The target point is stored before interpolating. The distance is fixed because the
        // caller supplies none.
        data.vignetting.pa.focal = focal;
        data.vignetting.pa.aperture = aperture;
        data.vignetting.pa.distance = 1000;
        // This loop must finish before interpolateVignetting is called, which takes the focal
        // limits. They already include what the distortion and TCA steps left in them, so the
        // reported focal range spans all kinds, while the aperture range comes from vignetting
        // alone.
        for (const calibVignettingPa_t &e : data.vignetting.pa_list) {
            if (e.focal < focalMin)
                focalMin = e.focal;
            if (e.focal > focalMax)
                focalMax = e.focal;
            if (e.aperture < apertureMin)
                apertureMin = e.aperture;
            if (e.aperture > apertureMax)
                apertureMax = e.aperture;
        }
        interpolateVignetting(focal, aperture, focalMin, focalMax, data);
    }
    if (focalMinOut)
        *focalMinOut = focalMin;
    if (focalMaxOut)
        *focalMaxOut = focalMax;
    if (apertureMinOut)
        *apertureMinOut = apertureMin;
    if (apertureMaxOut)
        *apertureMaxOut = apertureMax;

    const char *self = "lensfunDb::getInterpolatedCalibData";
    logMessage("%s: camera cropfactor: %lf\n", self, camera.cropfactor);
    logMessage("%s: lens cropfactor: %lf\n", self, lens.cropfactor);
    logMessage("%s: lens aspect ratio: %lf (%s)\n", self, lens.aspectRatio, lens.model.toUtf8().constData());
    // Relates the sensor size the lens was calibrated on to that of the camera: a lens calibrated
    // at crop factor 1.0 on a camera with 1.5 gives about 0.667. Lenses of the maker "Generic" are
    // used unscaled. It is set after readLensCalibration, which only carries the old value along.
    data.cropfactor_ratio = lens.maker == QLatin1String("Generic") ? 1.0 : lens.cropfactor / camera.cropfactor;
    logMessage("%s: cropfactor: %lf\n", self, data.cropfactor_ratio);
    data.lens.aspect_ratio = lens.aspectRatio;

    return data.lens.model != -1 || data.tca.model != -1 || data.vignetting.model != -1;
}
