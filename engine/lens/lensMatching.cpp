/*
 * Finds the database camera and lens that EXIF texts name. The searches score entries by shared
 * words, drop those that fail the name, mount or favourite tests, and put each accepted entry at
 * the front of a candidate list. The equal best scores at its head are then ranked, user entries
 * before favourites, and the first gives the index. Scoring only orders the entries; for cameras
 * and interchangeable lenses the stricter name checks decide whether one may be taken at all. The
 * camera's compact flag selects which text the lenses are matched against.
 */
#include "engine/lens/lensMatching.h"

#include "engine/core/debugLog.h"
#include "engine/image/processingProject.h"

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

struct candidate_t {
    int index;
    double score;
};

int rankKey(bool favourite, bool user)
{
    // Gives 0 for a plain entry, 1 for a favourite, 2 for a user entry and 3 for both, so a user
    // entry outranks one that is merely a favourite.
    return int(favourite) + 2 * int(user);
}

// The leading run of candidates with the best score, with user entries before favourites before
// plain entries; among equals the candidate order (latest in the database first) decides the winner.
template <typename Record>
QList<candidate_t> orderedTopList(const QList<candidate_t> &candidates, const QList<Record> &records)
{
    QList<candidate_t> top;
    for (const candidate_t &c : candidates) {
        // The callers prepend an accepted entry only if its score is at least the best so far, so
        // scores never rise from front to back and the run of equals ends at the first difference.
        // Scores 0.5, 0.8, 0.8 for entries 0, 1, 2 arrive as 2, 1, 0 and leave 2, 1.
        if (c.score != candidates.first().score)
            break;
        top.append(c);
    }
    auto key = [&records](const candidate_t &c) {
        const Record &r = records.at(c.index);
        return rankKey(r.favourite, r.user);
    };
    // Swapping only on a strictly greater rank puts the earliest entry of the highest rank first.
    // Behind it equals may trade places: ranks 0, 0, 1 for x, y, z end as z, y, x.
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
    if (end == p)
        return false;
    // Where long is wider than int, a long run of digits may not fit, so the value is clamped. On
    // failure p stays where it was.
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
    // Converting a double outside the int range is undefined, hence the clamp; within it the
    // fraction is cut, so 4.25 gives 4.
    value = v <= double(INT_MIN) ? INT_MIN : v >= double(INT_MAX) ? INT_MAX : int(v);
    p = end;
    return true;
}

bool readPair(const char *text, bool (*read)(const char *&, int &), int &a, int &b)
{
    // Text after the second number is ignored, and a may already be set when the call fails. For
    // "3.5-5.6" readInt stops at the dot, finds no hyphen and fails; readTruncatedDouble gives 3
    // and 5.
    const char *p = text;
    if (!read(p, a))
        return false;
    if (*p != '-')
        return false;
    ++p;
    return read(p, b);
}

// The characters before the first "mm" (blanks removed) that can spell a focal length or range.
QString focalText(QString name)
{
    name.remove(' ');
    const int mm = name.indexOf("mm");
    if (mm < 0)
        return QString();
    // Walks back from "mm": "AB-C 18-55mm" has become "AB-C18-55mm", and the walk stops at the C,
    // leaving "18-55". A hyphen right before a single length stays in: "E-18mm" gives "-18", which
    // both range parsers refuse.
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
    return range;
}

// Lower-case runs of letters and runs of digits (with decimal points), punctuation dropped:
// "EF-S18-55mm f/3.5-5.6 IS" gives ef, s, 18, 55, mm, f, 3.5, 5.6, is.
QStringList nameTokens(const QString &name)
{
    QStringList tokens;
    const QString text = name.toLower();
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        int j = i;
        if (c.isDigit()) {
            while (j < text.size() && (text.at(j).isDigit() || text.at(j) == '.'))
                ++j;
            QString number = text.mid(i, j - i);
            while (number.endsWith('.'))
                number.chop(1);
            tokens << number;
        } else if (c.isLetter()) {
            while (j < text.size() && text.at(j).isLetter())
                ++j;
            tokens << text.mid(i, j - i);
        } else {
            ++j;
        }
        i = j;
    }
    return tokens;
}

bool isNumberToken(const QString &token)
{
    return !token.isEmpty() && token.at(0).isDigit();
}

// Numbers compare by value ("100.0" is "100"), words by their letters.
bool tokensEqual(const QString &a, const QString &b)
{
    if (isNumberToken(a) && isNumberToken(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        return okA && okB ? x == y : a == b;
    }
    return a == b;
}

} // namespace

double nameSimilarity(QString maker, QString candidate, QString text)
{
    // For maker "Acme", candidate "Z 10" and text "Acme Z 10", two words are shared, out of three
    // distinct ones and three in the text: 2/3 + 2/3 + 0.5, about 1.83. Splitting gives at least
    // one word, so neither divisor is 0.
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
    double score = double(shared) / all.size() + double(shared) / b.size();
    // Whole words are compared, so only a maker of one word can earn this.
    if (b.contains(maker.toLower()))
        score += 0.5;
    return score;
}

double lensNameSimilarity(QString maker, QString candidate, bool favouriteOrUser, QString exifLens)
{
    if (exifLens.toLower().contains("unknown"))
        return 0.0;
    double score = nameSimilarity(maker, candidate, exifLens);

    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    bool agree = false;
    if (parseFocalRange(exifLens, b1, b2) && parseFocalRange(candidate, a1, a2)) {
        // Zero never counts as agreement: lengths below 1 mm truncate to 0 and take the penalty. A
        // name score of 1.0 becomes 2.0 on agreement, 3.0 for a favourite, and on disagreement
        // -1.0, returned as 0, which the searches discard. If either name has no readable range,
        // the word score stands.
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

bool parseFocalRange(QString name, int &minimum, int &maximum)
{
    const QString range = focalText(name);
    if (range.isEmpty())
        return false;

    const QByteArray bytes = range.toLatin1();
    int a = 0, b = 0;
    if (range.contains('-')) {
        if (readPair(bytes.constData(), readInt, a, b) || readPair(bytes.constData(), readTruncatedDouble, a, b)) {
            minimum = a;
            maximum = b;
            return true;
        }
        return false;
    }
    const char *p = bytes.constData();
    // For "4.25" readInt already succeeds with 4. The outputs are set only on success.
    if (readInt(p, a) || (p = bytes.constData(), readTruncatedDouble(p, a))) {
        minimum = maximum = a;
        return true;
    }
    return false;
}

bool parseExactFocalRange(QString name, double &minimum, double &maximum)
{
    const QByteArray bytes = focalText(name).toLatin1();
    const char *p = bytes.constData();
    char *end = nullptr;
    const double a = std::strtod(p, &end);
    if (end == p || !std::isfinite(a) || a <= 0)
        return false;
    double b = a;
    if (*end == '-') {
        p = end + 1;
        b = std::strtod(p, &end);
        if (end == p || !std::isfinite(b) || b < a)
            return false;
    }
    // The whole text has to be used up: "18-55-200" leaves "-200" and is refused.
    if (*end != '\0')
        return false;
    minimum = a;
    maximum = b;
    return true;
}

bool cameraNamesAgree(const lensfunCamera_t &camera, QString exifCamera)
{
    const QString text = exifCamera.simplified().toLower();
    const QString model = camera.model.simplified().toLower();
    if (text.isEmpty() || model.isEmpty())
        return false;
    if (text == model)
        return true;
    // One side may name the maker before the model ("EOS 5D Mark II" against "Canon EOS 5D Mark II").
    for (const QString &maker : {camera.makerNormalized, camera.maker, firstWord(camera.maker)}) {
        // With maker "Acme Corporation" the first word still lets "Acme D9" agree with a model
        // stored as "D9".
        const QString m = maker.simplified().toLower();
        if (!m.isEmpty() && (text == m + ' ' + model || model == m + ' ' + text))
            return true;
    }
    return false;
}

bool lensNameFits(QString lensModel, QString exifLens)
{
    // The test runs one way: the model may hold words the text lacks, but not the reverse. The
    // text "50mm f/1.8 Macro" does not fit the model "50mm f/1.8 Pro", for want of "macro".
    const QStringList exifTokens = nameTokens(exifLens);
    const QStringList lensTokens = nameTokens(lensModel);
    // A text of focal length and aperture alone ("100.0mm f/2.8") fits many lenses: it names none.
    bool named = false;
    for (const QString &t : exifTokens)
        if (!isNumberToken(t) && t != QLatin1String("mm") && t != QLatin1String("f"))
            named = true;
    if (!named)
        return false;
    for (const QString &t : exifTokens) {
        bool found = false;
        for (const QString &u : lensTokens)
            if (tokensEqual(t, u)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    // The same focal range, to the tenth of a millimetre: 4.25 mm is no 4.5 mm lens.
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    // Shared numbers alone are not enough: "E 50mm" finds all its tokens in "E 18-50mm", yet 50 to
    // 50 differs from 18 to 50. A range on one side only is a refusal too; with none on either
    // side, as for the text "Generic", the words decide.
    const bool exifRange = parseExactFocalRange(exifLens, b1, b2);
    const bool lensRange = parseExactFocalRange(lensModel, a1, a2);
    if (exifRange != lensRange)
        return false;
    if (exifRange && (std::abs(a1 - b1) > 0.05 || std::abs(a2 - b2) > 0.05))
        return false;
    return true;
}

bool equalsIgnoreCase(QString a, QString b)
{
    return a.toLower() == b.toLower();
}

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
        // Words in common are no evidence of the same camera ("FinePix E500" is no "FinePix S5Pro"):
        // another camera's profile would correct the photo wrongly, so only the named model is taken.
        if (score >= best && score > 0 && cameraNamesAgree(camera, exifCamera) &&
            (searchAll || camera.favourite || camera.user)) {
            // Only an accepted entry raises best, so a higher score on a refused one cannot shut
            // out a later match. Equal scores are accepted and go to the front.
            candidates.prepend({i, score});
            best = score;
        }
        // Noted whatever searchAll says and whether or not a camera matches, so it can be set
        // although the call returns false.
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

bool matchLens(processingProject *project, const lensfunCamera_t &camera, QString exifCamera, QString exifLens,
               int &lensIndex, QList<int> &genericLenses, bool searchAll)
{
    if (!project || !project->lensDatabase())
        return false;
    const lensfunDb &db = *project->lensDatabase();
    const QList<lensfunLens_t> &lenses = db.lenses;

    logMessage("Camera mount: %s\n", camera.mount.toUtf8().constData());
    auto eligible = [searchAll](const lensfunLens_t &lens) { return searchAll || lens.favourite || lens.user; };
    // Generic lenses are noted without the mount or favourite test. Indices are appended, so a
    // caller wanting only this search's lenses passes an empty list.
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
            // As for cameras, only a lens the text names, focal range and aperture included.
            if (score >= best && score > 0 && db.isLensCompatible(camera, lens) && eligible(lens) &&
                lensNameFits(lens.maker + QLatin1Char(' ') + lens.model, exifLens))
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
        // Nothing was taken, since taken scores are above 0. This pass asks isLensCompatible
        // instead of requiring the camera's exact mount, and its strict comparison keeps the first
        // of equal scores where the other passes keep the last. Generic lenses are noted a second
        // time, so the list can hold duplicates.
        if (best == 0) {
            for (int i = 0; i < lenses.size(); ++i) {
                const lensfunLens_t &lens = lenses.at(i);
                const double score = nameSimilarity(lens.maker, lens.model, exifCamera);
                if (score > best && score > 0 && db.isLensCompatible(camera, lens) && eligible(lens))
                    take(i, score);
                noteGeneric(lens, i);
            }
        }
        if (candidates.isEmpty()) {
            // Last resort without a name match: a single compatible lens that passes the favourite
            // test is taken; with two or more, none is.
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
    // Keeps the entries of the winner's rank. top starts with the highest rank, so the winner
    // leads both lists and finalList has at least that one entry.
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
