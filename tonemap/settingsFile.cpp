/*
 * Converts a tone-mapping settings record to and from an XML file. Saving builds the document in
 * memory and writes it in one go. Loading parses the file, checks the version, tests the curves
 * and knee lists on scratch variables, and then applies element after element to a local record
 * that starts from the defaults. The caller's record is overwritten only once everything has been
 * accepted, so a failed load leaves it as it was. The reading helpers return false at the first
 * bad value, and that result travels up to loadSettingsFile, which turns it into a result code.
 */
#include "tonemap/settingsFile.h"

#include "core/debugLog.h"
#include "core/version.h"
#include "ui/selectiveCurveModel.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

// Layout of a settings file (root "Lumetrasettings", SettingsFileVersion "4.6"):
//   GlobalOp        Compression, Gamma
//   LocalContrastOp Strength, Compensation (from 4.6), Highlights, Shadows, Blackness, Range, Micro,
//                   Details (from 4.4), Enabled (read before 4.6 only)
//   MaskOp          Highlights, Shadows (before 4.1 both from Strength), Enabled (read before 4.6 only)
//   HistogramClip   AutoClipping, WhitePoint, BlackPoint, WhitePointValue and BlackPointValue (manual clipping)
//   Other           Sharpness
//   ColorAdjust     Temperature, Tint, Hue, Balance (from 4.4)
//   Vignette        Amount, Smoothness, Size, Roundness, CenterX and CenterY (from 4.2)
//   LUT             FilePath, Opacity
//   Saturation      Saturation, BrightnessSelectivePointCount, HueSelectivePointCount,
//                   children BrightnessSelectivePoint%1 then HueSelectivePoint%1 (X, Y, Sigma)
//   Curve, Curve_R, Curve_G, Curve_B   Type, Count (0 = identity), children KneePoint%1 (X, Y)

namespace
{

/// Settings files are a few kilobytes; anything far larger is not one.
constexpr qint64 maxSettingsFileBytes = 16 * 1024 * 1024;

// The index is the channel number in tmSettings_t::curve for both reading and writing, so
// reordering the names would swap channels in existing files.
const char *const curveElementNames[4] = {"Curve", "Curve_R", "Curve_G", "Curve_B"};

QString fixed(double value, int decimals)
{
    // Format 'f' never uses an exponent and rounds to the given decimals: fixed(0.456, 2) gives
    // "0.46", so a saved value comes back with that precision only.
    return QString::number(value, 'f', decimals);
}

/// Reads attributes of one element into a record, remembering the first rule broken.
class attributeReader
{
  public:
    // Only a reference to the element is kept, so the element must outlive the reader.
    attributeReader(const QDomElement &element, QString *error) : element(element), error(error) {}

    /// Absent keeps the field; present must be a finite number within low..high.
    bool number(const char *name, double low, double high, double &field)
    {
        if (!element.hasAttribute(name))
            return true;
        bool ok = false;
        const double v = element.attribute(name).toDouble(&ok);
        // isfinite is needed besides the range test because NaN compares false with both bounds.
        // The field is written only after all tests pass.
        if (!ok || !std::isfinite(v) || v < low || v > high)
            return bad(name);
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
        // An absent attribute reads as empty text, which toInt rejects; that is how presence is
        // enforced without a hasAttribute test.
        bool ok = false;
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

    // Always returns false so that callers can return its result directly. owner names the child
    // element when the fault lies in a knot or knee instead of the element itself.
    bool bad(const char *name, const QString &owner = QString())
    {
        if (error)
            *error = QStringLiteral("Invalid value of %1 in element %2")
                         .arg(QLatin1String(name), owner.isEmpty() ? element.tagName() : owner);
        return false;
    }

  private:
    const QDomElement &element;
    QString *error;
};

QVector<QDomElement> childElements(const QDomElement &element)
{
    QVector<QDomElement> children;
    // Walks elements only, so comments and white space between them do not upset the count checks
    // of the callers.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children.append(child);
    return children;
}

bool readCurveElement(const QDomElement &element, curveChannel_t &channel, QString *error)
{
    attributeReader read(element, error);
    int count = 0, type = 0;
    // One knot cannot describe a curve: the count is either 0, meaning identity, or at least 2.
    if (!read.integer("Count", 0, maxCurveKnots, count) || count == 1)
        return read.bad("Count");
    if (!read.integer("Type", 0, 1, type))
        return false;
    // The type is stored before the knots are checked, so a failure can leave the channel half
    // changed. loadSettingsFile allows for this by passing scratch or local data and dropping it
    // on failure.
    channel.type = type;
    const QVector<QDomElement> children = childElements(element);
    // Children are matched by number and order; their tag names are not looked at.
    if (children.size() != count)
        return read.bad("Count");
    curveKnots_t knots;
    for (const QDomElement &child : children) {
        double x = 0.0, y = 0.0;
        if (!read.finite(child, "X", x) || !read.finite(child, "Y", y))
            return false;
        knots.append(QPointF(x, y));
    }
    // Identity is stored as the straight line from (0, 0) to (1, 1), so the channel has two usable
    // points even though the file lists none.
    if (count == 0)
        knots = {QPointF(0.0, 0.0), QPointF(1.0, 1.0)};
    if (!isValidCurve(knots))
        return read.bad("KneePoint");
    channel.points = knots;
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
    // The two lists share one run of children, split by position: with counts 2 and 3, children 0
    // and 1 are brightness knees and children 2 to 4 are hue knees.
    for (int i = 0; i < children.size(); ++i) {
        selKneePoints_t knee;
        if (!read.finite(children[i], "X", knee.position) || !read.finite(children[i], "Y", knee.value) ||
            !read.finite(children[i], "Sigma", knee.sigma))
            return false;
        (i < brightnessCount ? brightnessList : hueList).append(knee);
    }
    if (!isValidKneePointList(brightnessList, selectiveModeBrightness))
        return read.bad("BrightnessSelectivePoint");
    if (!isValidKneePointList(hueList, selectiveModeHue))
        return read.bad("HueSelectivePoint");
    // Both outputs are assigned only after both lists have proved valid, so a failure changes
    // neither.
    brightness = brightnessList;
    hue = hueList;
    return true;
}

/// Applies one recognised element of a file of version V (times ten) to the record.
bool applyElement(const QDomElement &element, long long V, tmSettings_t &s, QString *error)
{
    const QString name = element.tagName();
    attributeReader read(element, error);
    if (name == QLatin1String("GlobalOp"))
        return read.number("Compression", 0.2, 4.0, s.compression) && read.number("Gamma", 0.2, 4.0, s.gamma);
    if (name == QLatin1String("LocalContrastOp")) {
        if (!read.number("Strength", 0, 1, s.lcStrength) || !read.number("Compensation", 0, 1, s.lcCompensation) ||
            !read.number("Highlights", 0, 1, s.lcHighlights) || !read.number("Shadows", 0, 1, s.lcShadows) ||
            !read.number("Blackness", 0, 1, s.lcBlackness) || !read.number("Range", 0, 1, s.lcRange) ||
            !read.number("Micro", 0, 1, s.lcMicro))
            return false;
        // In an older file the attribute is not looked at, and the field keeps the default it
        // started with.
        if (V >= 44 && !read.number("Details", 0, 1, s.lcDetails))
            return false;
        if (V < 46) {
            bool enabled = true;
            if (!read.flag("Enabled", enabled))
                return false;
            // The current record has no on/off switch for this operator, so an older file that
            // turned it off is carried over as zero strengths.
            if (!enabled)
                s.lcStrength = s.lcMicro = s.lcDetails = 0.0;
        }
        return true;
    }
    if (name == QLatin1String("MaskOp")) {
        if (V < 41) {
            // Files before 4.1 hold a single Strength, which is read twice to feed both the
            // highlight and the shadow field.
            if (!read.number("Strength", 0, 1, s.maskOpHighlights) || !read.number("Strength", 0, 1, s.maskOpShadows))
                return false;
        } else if (!read.number("Highlights", 0, 1, s.maskOpHighlights) ||
                   !read.number("Shadows", 0, 1, s.maskOpShadows)) {
            return false;
        }
        if (V < 46) {
            bool enabled = true;
            if (!read.flag("Enabled", enabled))
                return false;
            if (!enabled)
                s.maskOpHighlights = s.maskOpShadows = 0.0;
        }
        return true;
    }
    if (name == QLatin1String("HistogramClip")) {
        if (!read.flag("AutoClipping", s.autoClipping) ||
            !read.number("WhitePoint", 0, 99.9999, s.whiteClipPercentActual) ||
            !read.number("BlackPoint", 0, 99.9999, s.blackClipPercentActual))
            return false;
        // The percentages from the file go into both pairs of fields; saveSettingsFile writes the
        // pair assigned here.
        s.blackClipPercent = s.blackClipPercentActual;
        s.whiteClipPercent = s.whiteClipPercentActual;
        // The two point values matter to the file only with manual clipping. With automatic
        // clipping they are not read and keep their defaults.
        if (!s.autoClipping)
            return read.number("WhitePointValue", 0, 1, s.whitePointValue) &&
                   read.number("BlackPointValue", 0, 1, s.blackPointValue);
        return true;
    }
    if (name == QLatin1String("Other"))
        return read.number("Sharpness", 0, 1, s.sharpness);
    // The && chain stops at the first bad value. For versions before 4.4 the last term is true
    // without reading Balance, which then keeps its default.
    if (name == QLatin1String("ColorAdjust"))
        return read.number("Temperature", 0, 2, s.temperature) && read.number("Tint", 0, 2, s.tint) &&
               read.number("Hue", 0, 2, s.hue) && (V < 44 || read.number("Balance", 0, 2, s.balance));
    if (name == QLatin1String("Vignette"))
        return read.number("Amount", -1, 1, s.vignetteAmount) &&
               read.number("Smoothness", 0, 2, s.vignetteSmoothness) && read.number("Size", 0, 2, s.vignetteSize) &&
               read.number("Roundness", -1, 1, s.vignetteRoundness) &&
               (V < 42 ||
                (read.number("CenterX", 0, 1, s.vignetteCenterX) && read.number("CenterY", 0, 1, s.vignetteCenterY)));
    if (name == QLatin1String("LUT")) {
        // Presets travel between machines: their LUT must name a file inside the LUT folder.
        const QString path = element.attribute("FilePath");
        // An empty or absent FilePath is accepted and means no LUT; only a path that is given has
        // to pass the check.
        if (!path.isEmpty() && !isSafeLutRelativePath(path))
            return read.bad("FilePath");
        s.lutPath = path;
        return read.number("Opacity", 0, 1, s.lutOpacity);
    }
    if (name == QLatin1String("Saturation"))
        return read.number("Saturation", 0, 2, s.saturation) &&
               readSelectivePoints(element, s.brightnessSelectivePoints, s.hueSelectivePoints, error);
    for (int c = 0; c < 4; ++c)
        if (name == QLatin1String(curveElementNames[c]))
            return readCurveElement(element, s.curve[c], error);
    // An element with an unknown name is ignored instead of refused, so extra elements do not stop
    // a file from loading.
    return true;
}

int refuse(int result, const QString &text, QString *error)
{
    // error may be null when the caller wants only the result code.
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
    // QDomElement is a handle to a shared node, so attributes set on the returned copy end up in
    // the document even though the element is already appended.
    auto add = [&](const char *name) {
        QDomElement element = doc.createElement(name);
        root.appendChild(element);
        return element;
    };

    QDomElement global = add("GlobalOp");
    global.setAttribute("Compression", fixed(s.compression, 2));
    global.setAttribute("Gamma", fixed(s.gamma, 2));

    QDomElement lc = add("LocalContrastOp");
    lc.setAttribute("Strength", fixed(s.lcStrength, 2));
    lc.setAttribute("Compensation", fixed(s.lcCompensation, 2));
    lc.setAttribute("Highlights", fixed(s.lcHighlights, 2));
    lc.setAttribute("Shadows", fixed(s.lcShadows, 2));
    lc.setAttribute("Blackness", fixed(s.lcBlackness, 2));
    lc.setAttribute("Range", fixed(s.lcRange, 2));
    lc.setAttribute("Micro", fixed(s.lcMicro, 2));
    lc.setAttribute("Details", fixed(s.lcDetails, 2));

    QDomElement maskOp = add("MaskOp");
    maskOp.setAttribute("Highlights", fixed(s.maskOpHighlights, 2));
    maskOp.setAttribute("Shadows", fixed(s.maskOpShadows, 2));

    QDomElement clip = add("HistogramClip");
    clip.setAttribute("AutoClipping", s.autoClipping ? 1 : 0);
    clip.setAttribute("WhitePoint", fixed(s.whiteClipPercent, 4));
    clip.setAttribute("BlackPoint", fixed(s.blackClipPercent, 4));
    // The same condition as on reading: the point values are written only for manual clipping.
    if (!s.autoClipping) {
        clip.setAttribute("WhitePointValue", fixed(s.whitePointValue, 4));
        clip.setAttribute("BlackPointValue", fixed(s.blackPointValue, 4));
    }

    add("Other").setAttribute("Sharpness", fixed(s.sharpness, 2));

    QDomElement colour = add("ColorAdjust");
    colour.setAttribute("Temperature", fixed(s.temperature, 3));
    colour.setAttribute("Tint", fixed(s.tint, 3));
    colour.setAttribute("Hue", fixed(s.hue, 3));
    colour.setAttribute("Balance", fixed(s.balance, 3));

    QDomElement vignette = add("Vignette");
    vignette.setAttribute("Amount", fixed(s.vignetteAmount, 2));
    vignette.setAttribute("Smoothness", fixed(s.vignetteSmoothness, 2));
    vignette.setAttribute("Size", fixed(s.vignetteSize, 2));
    vignette.setAttribute("Roundness", fixed(s.vignetteRoundness, 2));
    vignette.setAttribute("CenterX", fixed(s.vignetteCenterX, 6));
    vignette.setAttribute("CenterY", fixed(s.vignetteCenterY, 6));

    QDomElement lut = add("LUT");
    lut.setAttribute("FilePath", s.lutPath);
    lut.setAttribute("Opacity", fixed(s.lutOpacity, 2));

    QDomElement saturation = add("Saturation");
    saturation.setAttribute("Saturation", fixed(s.saturation, 2));
    saturation.setAttribute("BrightnessSelectivePointCount", s.brightnessSelectivePoints.size());
    saturation.setAttribute("HueSelectivePointCount", s.hueSelectivePoints.size());
    auto addKnees = [&](const selKneePointList_t &knees, const char *prefix) {
        for (int i = 0; i < knees.size(); ++i) {
            // Names count from 1, giving BrightnessSelectivePoint1, BrightnessSelectivePoint2 and
            // so on.
            QDomElement knee = doc.createElement(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i + 1));
            knee.setAttribute("X", fixed(knees[i].position, 3));
            knee.setAttribute("Y", fixed(knees[i].value, 3));
            knee.setAttribute("Sigma", fixed(knees[i].sigma, 2));
            saturation.appendChild(knee);
        }
    };
    // Brightness must be written before hue, because readSelectivePoints tells the two apart by
    // position alone.
    addKnees(s.brightnessSelectivePoints, "BrightnessSelectivePoint");
    addKnees(s.hueSelectivePoints, "HueSelectivePoint");

    for (int c = 0; c < 4; ++c) {
        const curveChannel_t &channel = s.curve[c];
        QDomElement curve = add(curveElementNames[c]);
        curve.setAttribute("Type", channel.type);
        // An identity curve is written as Count 0 without knots, and readCurveElement rebuilds its
        // two end points. The type is kept either way.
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

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an existing file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::printf("Error! Cannot open file for writing: %s\n", path.toLocal8Bit().constData());
        return false;
    }
    file.write(doc.toString(4).toUtf8());
    // commit() also reports errors from the earlier write, which is why the result of write() is
    // not tested.
    if (!file.commit()) {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("Error! File not found: %s\n", path.toLocal8Bit().constData());
        return refuse(settingsFileFailed, QStringLiteral("File not found: %1").arg(path), error);
    }
    // Tested before readAll so that a huge file is not pulled into memory first.
    if (file.size() > maxSettingsFileBytes) {
        logMessage("Error! File too large: %s\n", path.toLocal8Bit().constData());
        return refuse(settingsFileFailed, QStringLiteral("File too large for a settings file: %1").arg(path), error);
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();

    // Files written for the photo catalogue's plug-in start with a comment line of their own.
    if (text.startsWith(QLatin1String("<!--*["))) {
        // Without a line end the whole text counts as that first line, and nothing is left to
        // parse.
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        const QString firstLine = lineEnd < 0 ? text : text.left(lineEnd + 1);
        text.remove(firstLine);
    }

    QDomDocument doc;
    QString parseError;
    int errorLine = 0, errorColumn = 0;
    if (!doc.setContent(text, false, &parseError, &errorLine, &errorColumn)) {
        logMessage("Error! Failed to parse XML\n");
        return refuse(settingsFileFailed,
                      QStringLiteral("Failed to parse XML: %1 (line %2, column %3)")
                          .arg(parseError)
                          .arg(errorLine)
                          .arg(errorColumn),
                      error);
    }

    const QDomElement root = doc.documentElement();
    // From here on a result of settingsFileRefused means the XML was readable but is not a
    // settings file of a supported version; broken values give settingsFileFailed.
    if (root.tagName() != QLatin1String("Lumetrasettings"))
        return refuse(settingsFileRefused, QStringLiteral("Not a settings file"), error);
    bool ok = false;
    const double version = root.attribute("SettingsFileVersion").toDouble(&ok);
    if (!ok || !std::isfinite(version) || version < 4.0 || version > 107374182.35)
        return refuse(settingsFileRefused, QStringLiteral("Unsupported settings file version"), error);
    // Works in whole tenths, so 4.6 becomes 46 and the version tests compare integers instead of
    // inexact fractions.
    const long long V = std::llround(version * 10.0);

    // Curves and knee lists are checked as a whole before anything is applied.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        curveChannel_t scratchCurve;
        selKneePointList_t scratchBrightness, scratchHue;
        // Elements other than Saturation and those whose name starts with "Curve" count as valid
        // here; their values are checked when they are applied.
        const bool valid =
            e.tagName() == QLatin1String("Saturation")
                ? readSelectivePoints(e, scratchBrightness, scratchHue, error)
                : !e.tagName().startsWith(QLatin1String("Curve")) || readCurveElement(e, scratchCurve, error);
        if (!valid) {
            logMessage("Invalid preset curve data\n");
            // Puts the general reason in front of the detail the reader has just stored in *error.
            if (error)
                *error = QStringLiteral("Invalid preset curve data: ") + *error;
            return settingsFileFailed;
        }
    }

    // Starting from the defaults means that an attribute absent from the file gets its default,
    // not the value the target happens to hold.
    tmSettings_t record = defaultSettings();
    if (V < 46)
        record.lcCompensation = 0.0;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (!applyElement(e, V, record, error))
            return settingsFileFailed;
    // Checked after all elements because either value may come from the file or from the defaults.
    // Equal values are refused too.
    if (!(record.blackPointValue < record.whitePointValue))
        return refuse(settingsFileFailed, QStringLiteral("Black point value is not below the white point value"),
                      error);

    if (replaceWhole) {
        *target = record;
        return settingsFileLoaded;
    }
    // The references make this assign only the tmDerivedPart_t portion, so target keeps it while
    // the settings read from the file stay in record.
    static_cast<tmDerivedPart_t &>(record) = static_cast<const tmDerivedPart_t &>(*target);
    record.layer = target->layer;
    record.presetId = target->presetId;
    record.opacity = target->opacity;
    // These two describe the LUT loaded at present, not the one asked for. Keeping them lets
    // load3DLUT compare lutPath with loadedLutPath and skip reading the same file again.
    record.loadedLutPath = target->loadedLutPath;
    record.lutTitle = target->lutTitle;
    record.ready = false;
    *target = record;
    // The callback is optional and runs last, so it sees the finished record.
    if (applyToPanels)
        applyToPanels(target, preset);
    return settingsFileLoaded;
}
