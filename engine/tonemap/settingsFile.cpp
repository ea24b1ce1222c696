/*
 * Converts a settings record to an XML document and back. Plain attributes go both ways through
 * one shared table, while knee lists, curves and the attributes of older versions are handled by
 * hand. Loading strips an optional leading comment line, parses, checks root and version, tests
 * curves and knees on scratch objects, then fills a local record that starts from the defaults.
 * The caller's record is assigned only after the last check, so a failed load leaves it as it was.
 * Saving builds the whole document in memory before handing it over to be written.
 */
#include "engine/tonemap/settingsFile.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/version.h"
#include "engine/core/xmlDocument.h"
#include "engine/platform/stagedFile.h"
#include "engine/tonemap/selectiveCurveModel.h"
#include "engine/tonemap/settingsFileFields.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <cstdio>

// Layout of a settings file (root "Lumetrasettings", SettingsFileVersion "4.6"): the elements and
// attributes of settingsFileFields(), in its order, then
//   LocalContrastOp, MaskOp   Enabled (read before 4.6 only; 0 zeroes the operation's strengths)
//   MaskOp                    Strength (read before 4.1 only, for both Highlights and Shadows)
//   Saturation                BrightnessSelectivePointCount, HueSelectivePointCount,
//                             children BrightnessSelectivePoint%1 then HueSelectivePoint%1 (X, Y, Sigma)
//   Curve, Curve_R, Curve_G, Curve_B   Type, Count (0 = identity), children KneePoint%1 (X, Y)

namespace
{

/// Settings files are a few kilobytes, some thirty elements with a hundred attributes: anything
/// far larger is not one. A document tree takes some hundred times the bytes of a file of empty
/// elements, so the part count, not the size, is what keeps the tree small.
constexpr qint64 maxSettingsFileBytes = 1024 * 1024;
constexpr qint64 maxSettingsFileNodes = 20000;

// Indexed like the record's curve array. Writer and reader share it, so reordering the names would
// load the curves of existing files into other channels.
const char *const curveElementNames[4] = {"Curve", "Curve_R", "Curve_G", "Curve_B"};

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

/// The documented fixed form when it reads back as the same number, else the shortest text that
/// does: a level point dragged between two steps must not land on its neighbour when read again
/// (black and white may lie closer together than one written step).
QString exact(double value, int decimals)
{
    // With four decimals 0.25 becomes 0.2500 and reads back equal, while 0.12345 does not survive
    // the rounding and is written in full. Infinity and NaN keep the fixed form; attributeReader
    // rejects both on loading.
    const QString text = fixed(value, decimals);
    if (text.toDouble() == value || !std::isfinite(value))
        return text;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

/// Reads attributes of one element into a record, remembering the first rule broken.
class attributeReader
{
  public:
    attributeReader(const QDomElement &element, QString *error) : element(element), error(error) {}

    /// Absent keeps the field; present must be a finite number within low..high.
    bool number(const char *name, double low, double high, double &field)
    {
        if (!element.hasAttribute(name))
            return true;
        bool ok = false;
        const double v = element.attribute(name).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < low || v > high)
            return bad(name);
        // Assigned after the checks, so a rejected attribute leaves the earlier value in the
        // field.
        field = v;
        return true;
    }

    /// Absent keeps the field; present must be the integer 0 or 1.
    bool flag(const char *name, bool &field)
    {
        if (!element.hasAttribute(name))
            return true;
        bool ok = false;
        const int v = element.attribute(name).toInt(&ok);
        if (!ok || (v != 0 && v != 1))
            return bad(name);
        field = v == 1;
        return true;
    }

    /// Must be present and an integer within low..high.
    bool integer(const char *name, int low, int high, int &field)
    {
        bool ok = false;
        // A missing attribute reads as an empty string, which fails the conversion; that makes it
        // mandatory here, unlike in number() and flag().
        const int v = element.attribute(name).toInt(&ok);
        if (!ok || v < low || v > high)
            return bad(name);
        field = v;
        return true;
    }

    /// Must be present and a finite number.
    bool finite(const QDomElement &child, const char *name, double &field)
    {
        bool ok = false;
        const double v = child.attribute(name).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return bad(name, child.tagName());
        field = v;
        return true;
    }

    // Returns false in each case, so a caller can report and fail in one statement. Without an
    // owner the message names the reader's own element; finite() passes the child instead.
    bool bad(const char *name, const QString &owner = QString())
    {
        if (error)
            *error = QStringLiteral("Invalid value of %1 in element %2")
                         .arg(QLatin1String(name), owner.isEmpty() ? element.tagName() : owner);
        return false;
    }

  private:
    // Kept by reference: the element must outlive the reader.
    const QDomElement &element;
    QString *error;
};

// Text and comments between the elements are skipped, so the counts compared with this list are of
// elements alone.
QVector<QDomElement> childElements(const QDomElement &element)
{
    QVector<QDomElement> children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children.append(child);
    return children;
}

bool readCurveElement(const QDomElement &element, curveChannel_t &channel, QString *error)
{
    attributeReader read(element, error);
    int count = 0, type = 0;
    // Count is 0 for an identity curve or at least 2; a single knot is refused.
    if (!read.integer("Count", 0, maxCurveKnots, count) || count == 1)
        return read.bad("Count");
    if (!read.integer("Type", 0, 1, type))
        return false;
    // Set before the knots are checked, so on failure the channel may already carry the new type.
    // Callers pass a scratch channel or the loader's local record.
    channel.type = type;
    // Children are taken in document order and their tag names are not looked at, so the number in
    // a knot's name has no effect on reading.
    const QVector<QDomElement> children = childElements(element);
    if (children.size() != count)
        return read.bad("Count");
    curveKnots_t knots;
    for (const QDomElement &child : children) {
        double x = 0.0, y = 0.0;
        if (!read.finite(child, "X", x) || !read.finite(child, "Y", y))
            return false;
        knots.append(QPointF(x, y));
    }
    // An identity curve still gets real end points, so the list is not left empty and goes through
    // the same validity test.
    if (count == 0)
        knots = {QPointF(0.0, 0.0), QPointF(1.0, 1.0)};
    if (!isValidCurve(knots))
        return read.bad("KneePoint");
    channel.points = knots;
    // Follows Count and not the shape: a file that spells out the knots (0, 0) and (1, 1) loads
    // with identity false.
    channel.identity = count == 0;
    return true;
}

bool readSelectivePoints(const QDomElement &element, selKneePointList_t &brightness, selKneePointList_t &hue,
                         QString *error)
{
    attributeReader read(element, error);
    int brightnessCount = 0, hueCount = 0;
    if (!read.integer("BrightnessSelectivePointCount", 0, maxSelectiveKnees, brightnessCount) ||
        !read.integer("HueSelectivePointCount", 0, maxSelectiveKnees, hueCount))
        return false;
    const QVector<QDomElement> children = childElements(element);
    if (children.size() != brightnessCount + hueCount)
        return read.bad("BrightnessSelectivePointCount");
    selKneePointList_t brightnessList, hueList;
    // Position alone decides which list a child joins: with counts 2 and 3, children 0 and 1 are
    // brightness knees and children 2 to 4 hue knees.
    for (int i = 0; i < children.size(); ++i) {
        selKneePoints_t knee;
        if (!read.finite(children[i], "X", knee.position) || !read.finite(children[i], "Y", knee.value) ||
            !read.finite(children[i], "Sigma", knee.sigma))
            return false;
        (i < brightnessCount ? brightnessList : hueList).append(knee);
    }
    // Each list is tested in its own mode because the sigma ranges differ: 0.5 is valid for hue
    // but below the minimum of 1 for brightness.
    if (!isValidKneePointList(brightnessList, selectiveModeBrightness))
        return read.bad("BrightnessSelectivePoint");
    if (!isValidKneePointList(hueList, selectiveModeHue))
        return read.bad("HueSelectivePoint");
    brightness = brightnessList;
    hue = hueList;
    return true;
}

/// Applies one recognised element of a file of version V (times ten) to the record.
bool applyElement(const QDomElement &element, long long V, tmSettings_t &s, QString *error)
{
    const QString name = element.tagName();
    attributeReader read(element, error);
    for (const settingsFileField_t &field : settingsFileFields()) {
        // The AutoClipping row stands before the two point values in the table, so s.autoClipping
        // already holds this element's value when they are reached. With it on, the points keep
        // what the record had.
        if (name != QLatin1String(field.element) || V < field.sinceVersion || (field.manualClipping && s.autoClipping))
            continue;
        switch (field.kind) {
        case settingsFieldKind_t::number:
            if (!read.number(field.attribute, field.low, field.high, s.*field.number))
                return false;
            break;
        case settingsFieldKind_t::flag:
            if (!read.flag(field.attribute, s.*field.flag))
                return false;
            break;
        case settingsFieldKind_t::lutPath: {
            // Presets travel between machines: their LUT must name a file inside the LUT folder.
            const QString path = element.attribute(field.attribute);
            if (!path.isEmpty() && !isSafeLutRelativePath(path))
                return read.bad(field.attribute);
            s.*field.text = path;
            break;
        }
        }
    }
    // Runs after the table rows, so that a disabled operation overrides the strengths just read. A
    // missing Enabled counts as 1.
    if (name == QLatin1String("LocalContrastOp") && V < 46) {
        bool enabled = true;
        if (!read.flag("Enabled", enabled))
            return false;
        if (!enabled)
            s.lcStrength = s.lcMicro = s.lcDetails = 0.0;
    }
    if (name == QLatin1String("MaskOp")) {
        // One attribute is read into two fields: at V 40 a Strength of 0.4 gives highlights 0.4
        // and shadows 0.4. The table's own rows for them start at 41, so they were skipped above.
        if (V < 41 &&
            (!read.number("Strength", 0, 1, s.maskOpHighlights) || !read.number("Strength", 0, 1, s.maskOpShadows)))
            return false;
        if (V < 46) {
            bool enabled = true;
            if (!read.flag("Enabled", enabled))
                return false;
            if (!enabled)
                s.maskOpHighlights = s.maskOpShadows = 0.0;
        }
    }
    if (name == QLatin1String("HistogramClip")) {
        s.blackClipPercentActual = s.blackClipPercent;
        s.whiteClipPercentActual = s.whiteClipPercent;
    }
    if (name == QLatin1String("Saturation"))
        return readSelectivePoints(element, s.brightnessSelectivePoints, s.hueSelectivePoints, error);
    for (int c = 0; c < 4; ++c)
        if (name == QLatin1String(curveElementNames[c]))
            return readCurveElement(element, s.curve[c], error);
    // An element that matches nothing above ends here and is accepted without effect.
    return true;
}

int refuse(int result, const QString &text, QString *error)
{
    if (error)
        *error = text;
    return result;
}

} // namespace

bool saveSettingsFile(const QString &path, const tmSettings_t &s)
{
    QDomDocument doc;
    QDomElement root = doc.createElement("Lumetrasettings");
    root.setAttribute("SettingsFileVersion", settingsFileVersion);
    root.setAttribute("ProgramVersion", LUMETRA_VERSION);
    doc.appendChild(root);
    auto add = [&](const char *name) {
        QDomElement element = doc.createElement(name);
        root.appendChild(element);
        return element;
    };

    QDomElement element;
    // A new element starts whenever the name differs from the previous row's, so rows of one
    // element that were split up in the table would produce two elements of that name.
    for (const settingsFileField_t &field : settingsFileFields()) {
        if (element.isNull() || element.tagName() != QLatin1String(field.element))
            element = add(field.element);
        if (field.manualClipping && s.autoClipping)
            continue;
        switch (field.kind) {
        case settingsFieldKind_t::number:
            element.setAttribute(field.attribute, exact(s.*field.number, field.decimals));
            break;
        case settingsFieldKind_t::flag:
            element.setAttribute(field.attribute, s.*field.flag ? 1 : 0);
            break;
        case settingsFieldKind_t::lutPath:
            element.setAttribute(field.attribute, s.*field.text);
            break;
        }
    }

    // The table loop created this element through its Saturation row, so the knees can be added
    // only after that loop.
    QDomElement saturation = root.lastChildElement("Saturation");
    saturation.setAttribute("BrightnessSelectivePointCount", s.brightnessSelectivePoints.size());
    saturation.setAttribute("HueSelectivePointCount", s.hueSelectivePoints.size());
    auto addKnees = [&](const selKneePointList_t &knees, const char *prefix) {
        for (int i = 0; i < knees.size(); ++i) {
            QDomElement knee = doc.createElement(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i + 1));
            // Three decimals can merge close knees (0.1231 and 0.1234 both become 0.123) but
            // cannot reverse their order, so a sorted list stays sorted for the reader.
            knee.setAttribute("X", fixed(knees[i].position, 3));
            knee.setAttribute("Y", fixed(knees[i].value, 3));
            knee.setAttribute("Sigma", fixed(knees[i].sigma, 2));
            saturation.appendChild(knee);
        }
    };
    // Brightness knees must come first, because the reader tells the two lists apart by position.
    addKnees(s.brightnessSelectivePoints, "BrightnessSelectivePoint");
    addKnees(s.hueSelectivePoints, "HueSelectivePoint");

    for (int c = 0; c < 4; ++c) {
        const curveChannel_t &channel = s.curve[c];
        QDomElement curve = add(curveElementNames[c]);
        curve.setAttribute("Type", channel.type);
        // Count 0 without children is how identity is stored, whatever knots the channel holds.
        curve.setAttribute("Count", channel.identity ? 0 : channel.points.size());
        if (channel.identity)
            continue;
        for (int i = 0; i < channel.points.size(); ++i) {
            QDomElement knot = doc.createElement(QStringLiteral("KneePoint%1").arg(i + 1));
            knot.setAttribute("X", fixed(channel.points[i].x(), 3));
            knot.setAttribute("Y", fixed(channel.points[i].y(), 3));
            curve.appendChild(knot);
        }
    }

    if (!stagedFile::writeWhole(path, doc.toString(4).toUtf8())) {
        std::printf("Error! Cannot write file: %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

int loadSettingsFile(const QString &path, bool preset, tmSettings_t *target, bool replaceWhole,
                     const applyLoadedSettings_t &applyToPanels, QString *error)
{
    logMessage("Loading settings: %s\n", path.toLocal8Bit().constData());
    if (!target)
        return refuse(settingsFileFailed, QStringLiteral("No settings record to load into"), error);
    QByteArray bytes;
    QString cause;
    if (!readRegularFile(path, maxSettingsFileBytes, bytes, &cause)) {
        if (!QFileInfo::exists(path))
            logMessage("Error! File not found: %s\n", path.toLocal8Bit().constData());
        else
            logMessage("Error! Cannot read %s: %s\n", path.toLocal8Bit().constData(), cause.toLocal8Bit().constData());
        return refuse(settingsFileFailed, cause, error);
    }
    QString text = QString::fromUtf8(bytes);
    bytes.clear();

    // Files written for the photo catalogue's plug-in start with a comment line of their own.
    if (text.startsWith(QLatin1String("<!--*["))) {
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        const QString firstLine = lineEnd < 0 ? text : text.left(lineEnd + 1);
        text.remove(firstLine);
    }

    QDomDocument doc;
    QString parseError;
    int errorLine = 0, errorColumn = 0;
    if (!parseXmlDocument(text, doc, &parseError, &errorLine, &errorColumn, maxSettingsFileNodes)) {
        logMessage("Error! Failed to parse XML\n");
        return refuse(settingsFileFailed,
                      QStringLiteral("Failed to parse XML: %1 (line %2, column %3)")
                          .arg(parseError)
                          .arg(errorLine)
                          .arg(errorColumn),
                      error);
    }

    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("Lumetrasettings"))
        return refuse(settingsFileRefused, QStringLiteral("Not a settings file"), error);
    bool ok = false;
    const double version = root.attribute("SettingsFileVersion").toDouble(&ok);
    if (!ok || !std::isfinite(version) || version < 4.0 || version > 107374182.35)
        return refuse(settingsFileRefused, QStringLiteral("Unsupported settings file version"), error);
    // Versions become whole tenths, 4.6 as 46, to compare exactly with sinceVersion. Rounding
    // keeps a product that falls just short of a whole number from dropping to the tenth below.
    const long long V = std::llround(version * 10.0);

    // Curves and knee lists are checked as a whole before anything is applied.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        curveChannel_t scratchCurve;
        selKneePointList_t scratchBrightness, scratchHue;
        // An element whose name starts with Curve has to be well formed even if it matches none of
        // the four names and would be ignored by applyElement().
        const bool valid =
            e.tagName() == QLatin1String("Saturation")
                ? readSelectivePoints(e, scratchBrightness, scratchHue, error)
                : !e.tagName().startsWith(QLatin1String("Curve")) || readCurveElement(e, scratchCurve, error);
        if (!valid) {
            logMessage("Invalid preset curve data\n");
            if (error)
                *error = QStringLiteral("Invalid preset curve data: ") + *error;
            return settingsFileFailed;
        }
    }

    // Starting from the defaults gives a defined value to whatever the file leaves out.
    tmSettings_t record = defaultSettings();
    // Set before the elements are applied, so a Compensation stored in an old file still wins.
    if (V < 46)
        record.lcCompensation = 0.0;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (!applyElement(e, V, record, error))
            return settingsFileFailed;
    // Checked once everything is read, because a file may give one value and leave the other at
    // its default: a black point of 1.0 alone meets the default white point of 1.0 and is refused,
    // as equal values are.
    if (!(record.blackPointValue < record.whitePointValue))
        return refuse(settingsFileFailed, QStringLiteral("Black point value is not below the white point value"),
                      error);

    if (replaceWhole) {
        *target = record;
        return settingsFileLoaded;
    }
    // The casts limit this assignment to the derived base part. The target's own values go into
    // the record first, because the whole record then replaces the target.
    static_cast<tmDerivedPart_t &>(record) = static_cast<const tmDerivedPart_t &>(*target);
    record.layer = target->layer;
    record.presetId = target->presetId;
    record.opacity = target->opacity;
    record.loadedLutPath = target->loadedLutPath;
    record.lutTitle = target->lutTitle;
    // The derived part kept above belongs to the old parameters, so the record is not ready until
    // it has been rebuilt.
    record.ready = false;
    *target = record;
    // Calling an empty std::function throws, and the parameter is empty by default; without a
    // callback, ready stays false.
    if (applyToPanels)
        applyToPanels(target, preset);
    return settingsFileLoaded;
}
