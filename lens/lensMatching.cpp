/*
 * Picks the database camera and lens whose names share the most words with the names read from
 * EXIF. matchCamera scores each camera with nameSimilarity; matchLens scores lenses against the
 * lens text, adding the focal range through lensNameSimilarity, or against the camera text for a
 * compact camera. Both collect candidates with the latest best in front, then orderedTopList keeps
 * the equal best and ranks them by their user and favourite flags. The chosen index is written
 * only when the function returns true, so the caller's value survives a failed match.
 */
#include "lens/lensMatching.h"

#include "core/debugLog.h"
#include "image/processingProject.h"

#include <QStringList>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{

QStringList words(const QString &text)
{
    return text.toLower().split(' '); // empty parts kept: two spaces give an empty word
}

// The index counts into the list the entry was scored from, cameras or lenses, so a candidate list
// has a meaning only together with that list.
struct candidate_t {
    int index;
    double score;
};

// Gives 0 to 3: a user entry (2) outranks a favourite (1), and an entry that is both (3) comes
// first.
int rankKey(bool favourite, bool user)
{
    return int(favourite) + 2 * int(user);
}

// The leading run of candidates with the best score, with user entries before favourites before
// plain entries; among equals the candidate order (latest in the database first) decides the winner.
template <typename Record>
QList<candidate_t> orderedTopList(const QList<candidate_t> &candidates, const QList<Record> &records)
{
    QList<candidate_t> top;
    for (const candidate_t &c : candidates) {
        // The candidates arrive in falling order of score, so the first different score ends the
        // run. An exact comparison works because matchCamera and matchLens apply the same test
        // when they collect them.
        if (c.score != candidates.first().score)
            break;
        top.append(c);
    }
    auto key = [&records](const candidate_t &c) {
        const Record &r = records.at(c.index);
        return rankKey(r.favourite, r.user);
    };
    // The strict comparison leaves the earliest of equal keys in front, which fixes the winner.
    // The places behind it may change order: keys 0, 0, 1 for A, B, C end as C, B, A.
    for (int j = 0; j < top.size(); ++j)
        for (int k = j + 1; k < top.size(); ++k)
            if (key(top.at(k)) > key(top.at(j)))
                top.swapItemsAt(j, k);
    return top;
}

void logList(const char *title, const QList<candidate_t> &list, const QList<lensfunCamera_t> &cameras)
{
    logMessage("%s", title);
    for (const candidate_t &c : list) {
        const lensfunCamera_t &r = cameras.at(c.index);
        // The score is printed times 1000. The byte arrays made by toUtf8 live until the call
        // ends, so their constData pointers must not be kept beyond it.
        logMessage("-   i=%d, s=%lf, fav/user=%d/%d, cf=%lf, %s, %s\n", c.index, 1000.0 * c.score, int(r.favourite),
                   int(r.user), r.cropfactor, r.maker.toUtf8().constData(), r.model.toUtf8().constData());
    }
}

void logList(const char *title, const QList<candidate_t> &list, const QList<lensfunLens_t> &lenses)
{
    logMessage("%s", title);
    for (const candidate_t &c : list) {
        const lensfunLens_t &r = lenses.at(c.index);
        logMessage("-   i=%d, s=%lf, fav/user=%d/%d, cf=%lf, %s, %s\n", c.index, 1000.0 * c.score, int(r.favourite),
                   int(r.user), r.cropfactor, r.maker.toUtf8().constData(), r.model.toUtf8().constData());
    }
}

// sscanf-like reads on the collected text, with defined results for numbers out of range.
bool readInt(const char *&p, int &value)
{
    char *end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // Without a digit to read, p and value stay as they were, so the caller can try another reader
    // from the same place.
    if (end == p)
        return false;
    // Where long is wider than int, 3000000000 would not fit; it becomes INT_MAX instead.
    value = int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    p = end;
    return true;
}

bool readTruncatedDouble(const char *&p, int &value)
{
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    // The limits are tested before the cast because converting a double outside the range of int
    // is undefined. The fraction is cut off, so 5.6 gives 5.
    value = v <= double(INT_MIN) ? INT_MIN : v >= double(INT_MAX) ? INT_MAX : int(v);
    p = end;
    return true;
}

// Reads two numbers joined by a single '-'. For "24-105" the first read stops at the '-', which is
// stepped over so that strtol or strtod does not take it as a minus sign, and the second read
// gives 105. On failure a may already be changed, so use the results only after true.
bool readPair(const char *text, bool (*read)(const char *&, int &), int &a, int &b)
{
    const char *p = text;
    if (!read(p, a))
        return false;
    if (*p != '-')
        return false;
    ++p;
    return read(p, b);
}

} // namespace

// Scores how well a database name fits a text, ignoring case. For maker "acme", candidate "acme x
// 10" and text "acme x 10 pro", 3 words are shared and the union has 4, so the score is 3/4 + 3/4
// = 1.5, plus 0.5 for the maker: 2.0.
double nameSimilarity(QString maker, QString candidate, QString text)
{
    const QStringList a = words(candidate);
    const QStringList b = words(text);
    QStringList all = a + b;
    all.removeDuplicates();

    const QStringList &longer = a.size() > b.size() ? a : b;
    const QStringList &other = a.size() > b.size() ? b : a;
    int shared = 0;
    for (const QString &w : longer)
        if (other.contains(w))
            ++shared;
    // Neither divisor can be zero, since splitting an empty text still gives one empty word.
    double score = double(shared) / all.size() + double(shared) / b.size();
    // The maker is compared with single words, so a maker name that contains a space does not earn
    // the bonus.
    if (b.contains(maker.toLower()))
        score += 0.5;
    return score;
}

// Corrects the word score by focal length when both names carry one: equal nonzero ranges add 1,
// anything else takes off 2. Favourite and user entries gain a further 1 only if the ranges agree.
// The result is never below 0, and matchLens rejects 0, so a wrong range usually rules a lens out.
double lensNameSimilarity(QString maker, QString candidate, bool favouriteOrUser, QString exifLens)
{
    if (exifLens.toLower().contains("unknown"))
        return 0.0;
    double score = nameSimilarity(maker, candidate, exifLens);

    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    bool agree = false;
    if (parseFocalRange(exifLens, b1, b2) && parseFocalRange(candidate, a1, a2)) {
        if (a1 == b1 && a2 == b2 && a1 != 0 && a2 != 0 && b1 != 0 && b2 != 0) {
            score += 1.0;
            agree = true;
        } else {
            score -= 2.0;
        }
    }
    if (favouriteOrUser && agree)
        score += 1.0;
    return score < 0 ? 0.0 : score;
}

// Takes the digits, points and hyphens just before the first lower-case "mm", after removing
// spaces: "Zoom 24-105 mm" gives 24 and 105. On false both outputs are left alone.
bool parseFocalRange(QString name, int &minimum, int &maximum)
{
    name.remove(' ');
    const int mm = name.indexOf("mm");
    if (mm < 0)
        return false;
    int start = mm;
    while (start > 0) {
        const QChar c = name.at(start - 1);
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.'))
            break;
        --start;
    }
    QString range = name.mid(start, mm - start);
    if (range.startsWith('.'))
        range.remove(0, 1);
    if (range.isEmpty())
        return false;

    const QByteArray bytes = range.toLatin1();
    int a = 0, b = 0;
    if (range.contains('-')) {
        // Whole numbers are tried first. In "4.5-5.6" that read stops at the point instead of a
        // '-', so the pair is read again as decimals and gives 4 and 5.
        if (readPair(bytes.constData(), readInt, a, b) || readPair(bytes.constData(), readTruncatedDouble, a, b)) {
            minimum = a;
            maximum = b;
            return true;
        }
        return false;
    }
    const char *p = bytes.constData();
    // A single length serves as both ends: "50" gives 50 to 50. For "10.5" readInt already
    // succeeds with 10 and the rest is ignored.
    if (readInt(p, a) || (p = bytes.constData(), readTruncatedDouble(p, a))) {
        minimum = maximum = a;
        return true;
    }
    return false;
}

bool equalsIgnoreCase(QString a, QString b)
{
    return a.toLower() == b.toLower();
}

// Returns the text before the first space, so a leading space gives an empty string.
QString firstWord(QString text)
{
    const QStringList parts = text.split(' ');
    return parts.isEmpty() ? QString("") : parts.first();
}

bool matchCamera(processingProject *project, QString exifCamera, int &cameraIndex, int &fullFrameIndex, bool searchAll)
{
    if (!project || !project->lensDatabase())
        return false;
    const QList<lensfunCamera_t> &cameras = project->lensDatabase()->cameras;

    double best = 0;
    QList<candidate_t> candidates;
    for (int i = 0; i < cameras.size(); ++i) {
        const lensfunCamera_t &camera = cameras.at(i);
        const double score = nameSimilarity(camera.makerNormalized, camera.model, exifCamera);
        if (score >= best && score > 0 && (searchAll || camera.favourite || camera.user)) {
            candidates.prepend({i, score});
            best = score;
        }
        // Noted for every camera, eligible or not, and even if the match fails later. The caller
        // must preset the index, because it stays untouched when no such entry exists.
        if (equalsIgnoreCase(camera.model, "Crop-factor 1.0 (Full Frame)"))
            fullFrameIndex = i;
    }
    if (candidates.isEmpty())
        return false;

    const QList<candidate_t> top = orderedTopList(candidates, cameras);
    cameraIndex = top.first().index;
    logList("*** bestList:\n", candidates, cameras);
    logList("*** bestList2:\n", top, cameras);
    logMessage("SELECTED ID: %d\n", cameraIndex);
    return true;
}

// The indices of generic lenses are appended to genericLenses whether or not a lens is chosen, and
// the list is not cleared here.
bool matchLens(processingProject *project, const lensfunCamera_t &camera, QString exifCamera, QString exifLens,
               int &lensIndex, QList<int> &genericLenses, bool searchAll)
{
    if (!project || !project->lensDatabase())
        return false;
    const lensfunDb &db = *project->lensDatabase();
    const QList<lensfunLens_t> &lenses = db.lenses;

    logMessage("Camera mount: %s\n", camera.mount.toUtf8().constData());
    auto eligible = [searchAll](const lensfunLens_t &lens) { return searchAll || lens.favourite || lens.user; };
    auto noteGeneric = [&genericLenses](const lensfunLens_t &lens, int i) {
        if (equalsIgnoreCase(lens.maker, "Generic"))
            genericLenses.append(i);
    };

    double best = 0;
    QList<candidate_t> candidates;
    auto take = [&](int i, double score) {
        candidates.prepend({i, score});
        best = score;
    };

    if (!camera.compact) {
        logMessage("************** %s\n", exifLens.toUtf8().constData());
        for (int i = 0; i < lenses.size(); ++i) {
            const lensfunLens_t &lens = lenses.at(i);
            const double score = lensNameSimilarity(lens.maker, lens.model, lens.favourite || lens.user, exifLens);
            // The compatibility check comes after the score tests, so it runs only for lenses that
            // could still win.
            if (score >= best && score > 0 && db.isLensCompatible(camera, lens) && eligible(lens))
                take(i, score);
            noteGeneric(lens, i);
        }
    } else {
        // A fixed lens is named after its camera: the lens names are matched against the camera text.
        for (int i = 0; i < lenses.size(); ++i) {
            const lensfunLens_t &lens = lenses.at(i);
            const double score = nameSimilarity(lens.maker, lens.model, exifCamera);
            if (score >= best && score > 0 && lens.mounts.contains(camera.mount) && eligible(lens))
                take(i, score);
            noteGeneric(lens, i);
        }
        // Nothing was taken from the lenses that list the camera's own mount, so isLensCompatible
        // decides instead. Here a score must be strictly higher, so the first of equal lenses
        // wins, not the last.
        if (best == 0) {
            for (int i = 0; i < lenses.size(); ++i) {
                const lensfunLens_t &lens = lenses.at(i);
                const double score = nameSimilarity(lens.maker, lens.model, exifCamera);
                if (score > best && score > 0 && db.isLensCompatible(camera, lens) && eligible(lens))
                    take(i, score);
                noteGeneric(lens, i);
            }
        }
        // With no word in common, a lens is still chosen if it is the only eligible and compatible
        // one; two or more leave the choice open. The score 1.0 merely makes it a candidate.
        if (candidates.isEmpty()) {
            int count = 0, only = -1;
            for (int i = 0; i < lenses.size(); ++i)
                if (db.isLensCompatible(camera, lenses.at(i)) && eligible(lenses.at(i))) {
                    ++count;
                    only = i;
                }
            if (count == 1)
                take(only, 1.0);
        }
    }
    if (candidates.isEmpty())
        return false;

    const QList<candidate_t> top = orderedTopList(candidates, lenses);
    auto key = [&lenses](const candidate_t &c) {
        return rankKey(lenses.at(c.index).favourite, lenses.at(c.index).user);
    };
    // Keeps the entries that rank level with the winner. The first one is the same as in top, so
    // the shortening affects the log and not lensIndex.
    QList<candidate_t> finalList;
    for (const candidate_t &c : top) {
        if (key(c) != key(top.first()))
            break;
        finalList.append(c);
    }
    lensIndex = finalList.first().index;
    logList("*** bestList:\n", candidates, lenses);
    logList("*** bestList2:\n", top, lenses);
    logList("*** bestList3:\n", finalList, lenses);
    logMessage("SELECTED ID: %d\n", lensIndex);
    return true;
}
