/*
 * Stores a user's camera and lens with calibration coefficients as one XML file in the lens
 * database format. A new entry is built as a complete text and written over whatever is at its
 * path. Merging instead parses the existing file, checks that it describes the same camera and
 * lens, and updates or adds only the chosen kinds of calibration. Both routes take attribute names
 * and values from the same small helpers, so the two stay in agreement.
 */
#include "engine/lens/lensUserEntry.h"

#include "engine/core/debugLog.h"
#include "engine/core/fileSystem.h"
#include "engine/core/xmlDocument.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>
#include <QXmlStreamWriter>
#include <functional>

namespace
{

QString general(double v)
{
    // Six significant digits without trailing zeros: 50.0 becomes "50" and 4.25 stays "4.25".
    return QString::number(v, 'g', 6);
}

QString fixed(double v, int decimals)
{
    // Format 'f' uses no exponent, and QString::number writes a decimal point whatever the user's
    // locale.
    return QString::number(v, 'f', decimals);
}

// The position is the model number, 0 to 2, and has to stay in step with the cases in
// distortionValues; the same goes for tcaModels and tcaValues.
const char *const distortionModels[] = {"ptlens", "poly3", "poly5"};
const char *const tcaModels[] = {"linear", "poly3"};

struct namedValue_t {
    const char *name;
    double value;
};

// The coefficient attributes of the chosen distortion model, in the order they are written.
QList<namedValue_t> distortionValues(const lensUserCoefficients_t &c)
{
    switch (c.distortionModel) {
    case 0:
        return {{"a", c.a}, {"b", c.b}, {"c", c.c}};
    case 2:
        return {{"k1", c.poly5K1}, {"k2", c.poly5K2}};
    default:
        return {{"k1", c.poly3K1}};
    }
}

QList<namedValue_t> tcaValues(const lensUserCoefficients_t &c)
{
    if (c.tcaModel == 1)
        return {{"br", c.br}, {"vr", c.vr}, {"bb", c.bb}, {"vb", c.vb}};
    return {{"kr", c.kr}, {"kb", c.kb}};
}

QList<namedValue_t> vignettingValues(const lensUserCoefficients_t &c)
{
    return {{"k1", c.k1}, {"k2", c.k2}, {"k3", c.k3}};
}

const char *distortionModelName(const lensUserCoefficients_t &c)
{
    return distortionModels[qBound(0, c.distortionModel, 2)];
}

const char *tcaModelName(const lensUserCoefficients_t &c)
{
    return tcaModels[qBound(0, c.tcaModel, 1)];
}

// Sets the attributes of the matching elements that they already have, or appends one new
// element when none matches. Returns nothing: a file without calibration is left as it is.
void mergeKind(QDomDocument &doc, QDomElement &calibration, const QString &tag,
               const std::function<bool(const QDomElement &)> &matches, const QList<namedValue_t> &values,
               const QList<QPair<QString, QString>> &newHead)
{
    bool matched = false;
    const QDomNodeList nodes = calibration.elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i) {
        // QDomElement is a handle to the shared node, so setting an attribute here changes doc
        // itself.
        QDomElement e = nodes.at(i).toElement();
        if (!matches(e))
            continue;
        matched = true;
        // A vignetting element with k1 but no k3 gets its k1 rewritten and no k3 added. Each
        // matching element is updated, duplicates included.
        for (const namedValue_t &v : values)
            if (e.hasAttribute(v.name))
                e.setAttribute(v.name, fixed(v.value, 7));
    }
    if (matched)
        return;
    QDomElement e = doc.createElement(tag);
    for (const auto &head : newHead)
        e.setAttribute(head.first, head.second);
    for (const namedValue_t &v : values)
        e.setAttribute(v.name, fixed(v.value, 7));
    calibration.appendChild(e);
}

bool exactlyOne(const QDomDocument &doc, const char *tag, const QString &model, const char *countFormat,
                const char *modelFormat)
{
    // Counts the tag at any depth, so an empty document fails with 0 and a file holding several
    // lenses is refused too. The formats go to logMessage as they are: countFormat needs one %d,
    // modelFormat two %s.
    const QDomNodeList items = doc.elementsByTagName(tag);
    if (items.size() != 1) {
        logMessage(countFormat, int(items.size()));
        return false;
    }
    // Only the first model child is read, and it has to equal the name exactly, case included.
    const QString fileModel = items.at(0).firstChildElement("model").text();
    if (fileModel != model) {
        logMessage(modelFormat, fileModel.toUtf8().constData(), model.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace

QString userLensEntryFileName(const QString &userEntryFolder, const QString &camera, const QString &lens, bool compact)
{
    // For a compact camera "Cam" with lens "Lens" the text handed to toFileNameChars is
    // "compact#Cam#Lens".
    const QString base =
        uniqueFileName(toFileNameChars((compact ? "compact#" : "") + camera + "#" + lens), userEntryFolder, "#");
    return QDir::toNativeSeparators(userEntryFolder + "/" + base + ".xml");
}

QByteArray userLensEntryXml(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeDTD("<!DOCTYPE lensdatabase SYSTEM \"lensfun-database.dtd\">");

    QString mount = entry.mount;
    // A fixed lens gets a mount of its own, the camera name without blanks: "Cam 5 Pro" gives
    // "Cam5Pro". Camera and lens both receive it, and for compact cameras matchLens first looks
    // for lenses that list the camera's mount. remove works in place, hence the copy.
    if (entry.compact)
        mount = QString(entry.camera).remove(' ');

    xml.writeStartElement("lensdatabase");
    xml.writeAttribute("version", "2");

    xml.writeStartElement("camera");
    xml.writeTextElement("maker", entry.cameraMaker);
    xml.writeTextElement("model", entry.camera);
    xml.writeTextElement("mount", mount);
    xml.writeTextElement("cropfactor", fixed(entry.cropCamera, 3));
    xml.writeEndElement();

    xml.writeStartElement("lens");
    xml.writeTextElement("maker", entry.lensMaker);
    xml.writeTextElement("model", entry.lens);
    xml.writeTextElement("mount", mount);
    xml.writeTextElement("cropfactor", fixed(entry.cropLens, 3));
    xml.writeTextElement("aspect-ratio", fixed(entry.aspectRatio, 3));
    const bool anyKind = coefficients.distortion || coefficients.tca || coefficients.vignetting;
    if (!anyKind) {
        // Written even when empty, because mergeUserLensEntry adds coefficients only where a
        // calibration element exists.
        xml.writeEmptyElement("calibration");
    } else {
        xml.writeStartElement("calibration");
        if (coefficients.distortion) {
            // Attributes written after writeEmptyElement still belong to that element until the
            // next element starts or ends.
            xml.writeEmptyElement("distortion");
            xml.writeAttribute("model", distortionModelName(coefficients));
            xml.writeAttribute("focal", general(entry.focal));
            for (const namedValue_t &v : distortionValues(coefficients))
                xml.writeAttribute(v.name, fixed(v.value, 7));
        }
        if (coefficients.tca) {
            xml.writeEmptyElement("tca");
            xml.writeAttribute("model", tcaModelName(coefficients));
            xml.writeAttribute("focal", general(entry.focal));
            for (const namedValue_t &v : tcaValues(coefficients))
                xml.writeAttribute(v.name, fixed(v.value, 7));
        }
        if (coefficients.vignetting) {
            // The model "pa" and distance 10 are also what mergeUserLensEntry looks for, so both
            // places have to change together.
            xml.writeEmptyElement("vignetting");
            xml.writeAttribute("model", "pa");
            xml.writeAttribute("focal", general(entry.focal));
            xml.writeAttribute("aperture", general(entry.aperture));
            xml.writeAttribute("distance", "10");
            for (const namedValue_t &v : vignettingValues(coefficients))
                xml.writeAttribute(v.name, fixed(v.value, 4));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // lens
    xml.writeEndElement(); // lensdatabase
    out.append('\n');
    // The writer's automatic formatting starts the document with a line break of its own.
    if (out.startsWith('\n'))
        out.remove(0, 1);
    return out;
}

bool writeUserLensEntry(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients)
{
    // The path gets a whole new text, so calibration already stored there is lost;
    // mergeUserLensEntry is the call that keeps it.
    if (!replaceFileContents(entry.fileName, userLensEntryXml(entry, coefficients))) {
        logMessage("%s: failed to write '%s'\n", "writeUserLensEntry", entry.fileName.toUtf8().constData());
        return false;
    }
    return true;
}

int mergeUserLensEntry(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients,
                       lensEntryFailure_t *failure)
{
    lensEntryFailure_t none;
    // A null failure is redirected to a local, so later code can set the reason without testing.
    // The reset keeps a caller's old value from surviving a success. Return value -1 covers both
    // unreadable and unwritable; only the reason tells them apart.
    lensEntryFailure_t &why = failure ? *failure : none;
    why = lensEntryFailure_t::none;

    QFile file(entry.fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        why = lensEntryFailure_t::unreadable;
        return -1;
    }
    QDomDocument doc;
    if (!parseXmlDocument(file.readAll(), doc))
        doc = QDomDocument(); // a partly parsed file must fail the structure test as an empty one
    // Closed before the same path is replaced below, since some platforms refuse to replace an
    // open file.
    file.close();

    if (!exactlyOne(doc, "camera", entry.camera, "Bad item count under 'camera': %d\n",
                    "Bad camera model '%s' vs. '%s'\n") ||
        !exactlyOne(doc, "lens", entry.lens, "Bad item count under 'lens': %d\n", "Bad lens model '%s' vs. '%s'\n")) {
        why = lensEntryFailure_t::corrupt;
        return -2;
    }

    QDomElement calibration = doc.elementsByTagName("lens").at(0).firstChildElement("calibration");
    if (!calibration.isNull()) {
        const double fl = entry.focal, ap = entry.aperture;
        // A missing attribute reads as 0, so a vignetting element without a distance does not
        // match 10.
        const auto number = [](const QDomElement &e, const char *name) { return e.attribute(name).toDouble(); };
        if (coefficients.distortion) {
            // Focal length and model form the key: a ptlens element at 50 mm stays untouched when
            // poly3 is stored for 50 mm, and a new element joins it. Kinds whose flag is off are
            // left alone.
            const QString model = distortionModelName(coefficients);
            mergeKind(doc, calibration, "distortion",
                      [&](const QDomElement &e) { return number(e, "focal") == fl && e.attribute("model") == model; },
                      distortionValues(coefficients), {{"focal", general(fl)}, {"model", model}});
        }
        if (coefficients.tca) {
            const QString model = tcaModelName(coefficients);
            mergeKind(doc, calibration, "tca",
                      [&](const QDomElement &e) { return number(e, "focal") == fl && e.attribute("model") == model; },
                      tcaValues(coefficients), {{"focal", general(fl)}, {"model", model}});
        }
        if (coefficients.vignetting) {
            mergeKind(doc, calibration, "vignetting",
                      [&](const QDomElement &e) {
                          return e.attribute("model") == "pa" && number(e, "focal") == fl &&
                                 number(e, "aperture") == ap && number(e, "distance") == 10;
                      },
                      vignettingValues(coefficients),
                      {{"focal", general(fl)}, {"aperture", general(ap)}, {"distance", "10"}, {"model", "pa"}});
        }
    }

    // The whole text is made first and replaces the file in one step: a failed write must not
    // leave the user's entry truncated.
    QByteArray text;
    {
        // The inner block matters: the stream may buffer, and its destructor flushes the rest into
        // text before the file is replaced.
        QTextStream stream(&text);
        stream.setCodec("UTF-8");
        doc.save(stream, 4, QDomNode::EncodingFromDocument);
    }
    if (!replaceFileContents(entry.fileName, text)) {
        why = lensEntryFailure_t::unwritable;
        return -1;
    }
    return 0;
}
