/*
 * Checks how tone mapping settings are written to XML files and read back. The tests save or
 * hand-write a file in the scratch folder, load it into a record that already holds telling values
 * and look at what became of that record. Comparisons and the fully edited record are driven by
 * the field table, while one test keeps its own typed list of names, defaults and ranges so that a
 * change in the table shows. A load either replaces the whole record or, in panel mode, just the
 * part that files carry, and then calls back. A refused file must leave the record as it was.
 */
#include "engine/tonemap/settingsFile.h"
#include "engine/core/version.h"
#include "engine/tonemap/settingsFileFields.h"
#include "tests/support/fifoWatch.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <cmath>
#include <functional>
#include <map>

namespace
{

// Returns the path of a file whose bytes have already been handed to the system, since the QFile
// goes out of scope and closes on return. A second call with the same name replaces the content,
// which the range test does for each value it tries.
QString writeText(const QString &text, const QString &name = "settings.lmsx")
{
    const QString path = scratchDir() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

/// A settings document of the given version holding body.
QString document(const QString &version, const QString &body = QString())
{
    // The two-argument form of arg fills both places in one pass, so a %1 or %2 inside the body
    // would stay as it is instead of being replaced.
    return QStringLiteral(
               "<Lumetrasettings SettingsFileVersion=\"%1\" ProgramVersion=\"3.20\">\n%2</Lumetrasettings>\n")
        .arg(version, body);
}

bool sameKnees(const selKneePointList_t &a, const selKneePointList_t &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].value != b[i].value || a[i].sigma != b[i].sigma)
            return false;
    return true;
}

/// Compares every parameter field that settings files carry, and reports the first that differs.
void expectSameFileFields(const tmSettings_t &a, const tmSettings_t &b)
{
    // Each table row holds a member pointer for its kind, and a.*f.number reads that member from
    // either record. A row added to the table is compared here without further work; a new kind
    // needs its own case.
    for (const settingsFileField_t &f : settingsFileFields()) {
        const std::string what = std::string(f.element) + " " + f.attribute;
        switch (f.kind) {
        case settingsFieldKind_t::number:
            EXPECT_EQ(a.*f.number, b.*f.number) << what;
            break;
        case settingsFieldKind_t::flag:
            EXPECT_EQ(a.*f.flag, b.*f.flag) << what;
            break;
        case settingsFieldKind_t::lutPath:
            EXPECT_EQ(a.*f.text, b.*f.text) << what;
            break;
        }
    }
    // Knees, curves and the two actual clip percentages are compared by hand after the table rows.
    // A file holds one percentage per end, and loading sets both the plain and the actual member
    // from it.
    EXPECT_EQ(a.blackClipPercentActual, b.blackClipPercentActual);
    EXPECT_EQ(a.whiteClipPercentActual, b.whiteClipPercentActual);
    EXPECT_TRUE(sameKnees(a.brightnessSelectivePoints, b.brightnessSelectivePoints));
    EXPECT_TRUE(sameKnees(a.hueSelectivePoints, b.hueSelectivePoints));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a.curve[c].type, b.curve[c].type) << "curve " << c;
        EXPECT_EQ(a.curve[c].identity, b.curve[c].identity) << "curve " << c;
        EXPECT_EQ(a.curve[c].points, b.curve[c].points) << "curve " << c;
    }
}

/// Every row of the field table set to a value of its own, away from the default and exact at the
/// precision the file keeps. Numbers descend through each row's range in table order, which keeps
/// WhitePointValue above BlackPointValue.
tmSettings_t everyTableFieldEdited()
{
    const tmSettings_t defaults = defaultSettings();
    tmSettings_t s = defaults;
    const std::vector<settingsFileField_t> &fields = settingsFileFields();
    const int count = int(fields.size());
    for (int i = 0; i < count; ++i) {
        const settingsFileField_t &f = fields[i];
        switch (f.kind) {
        case settingsFieldKind_t::number: {
            const double scale = std::pow(10.0, f.decimals);
            // Lies strictly between 0 and 1 and falls with each row. With 30 rows the first gets 1
            // - 1/32 = 0.96875 and the last 1 - 30/32 = 0.0625, so the values keep away from the
            // ends of the ranges.
            double fraction = 1.0 - (i + 1.0) / (count + 2.0);
            // Rounded to the decimals the file keeps, or the text would come back as another
            // number. For a range of 0 to 2 with two decimals, 0.96875 gives 1.9375, which becomes
            // 1.94.
            double value = std::round((f.low + (f.high - f.low) * fraction) * scale) / scale;
            // A value that happens to equal the default would hide a field that is not written, so
            // it moves by about a hundredth of the range: 0.30 in a range of 0 to 1 becomes 0.31.
            if (value == defaults.*f.number)
                value = std::round((value + (f.high - f.low) / 97.0) * scale) / scale;
            s.*f.number = value;
            break;
        }
        case settingsFieldKind_t::flag:
            s.*f.flag = !(defaults.*f.flag);
            break;
        case settingsFieldKind_t::lutPath:
            s.*f.text = QStringLiteral("Looks/%1 %2.cube").arg(QLatin1String(f.element)).arg(i);
            break;
        }
    }
    // Loading takes the actual percentages from the ones in the file, so the two have to agree
    // here for the records to compare equal.
    s.blackClipPercentActual = s.blackClipPercent;
    s.whiteClipPercentActual = s.whiteClipPercent;
    s.brightnessSelectivePoints = {{0.125, 0.25, 1.5}, {0.75, 0.875, 3.5}};
    s.hueSelectivePoints = {{0.0, 0.0, 0.5}, {0.5, 1.0, 2.0}, {0.875, 0.625, 1.25}};
    s.curve[0] = {0, {{0.0, 0.0}, {0.25, 0.375}, {1.0, 1.0}}, false};
    // Two knots at 0.5 form a vertical step. Both have to come back, in this order, so neither
    // writer nor reader may merge knots by position.
    s.curve[1] = {1, {{0.0, 0.125}, {0.5, 0.5}, {0.5, 0.625}, {1.0, 0.875}}, false};
    s.curve[2].type = 1; // identity, linear
    return s;
}

/// Every file field away from its default, at the precision the file keeps.
tmSettings_t editedSettings()
{
    // The values below are also in settingsFileEdited.lmsx, which is compared byte for byte with
    // what is saved from them, and other tests name single ones such as gamma 1.25. A change here
    // needs the same change there.
    tmSettings_t s = defaultSettings();
    s.sharpness = 0.45;
    s.gamma = 1.25;
    s.compression = 2.5;
    s.lcStrength = 0.61;
    s.lcCompensation = 0.12;
    s.lcHighlights = 0.77;
    s.lcShadows = 0.05;
    s.lcBlackness = 0.9;
    s.lcMicro = 0.33;
    s.lcRange = 0.25;
    s.lcDetails = 0.4;
    s.maskOpHighlights = 0.7;
    s.maskOpShadows = 0.15;
    // Manual clipping, because the level points below come back from a file only that way.
    s.autoClipping = false;
    s.blackClipPercent = s.blackClipPercentActual = 1.2345;
    s.whiteClipPercent = s.whiteClipPercentActual = 3.5;
    s.blackPointValue = 0.0125;
    s.whitePointValue = 0.9875;
    s.saturation = 1.35;
    s.temperature = 0.875;
    s.balance = 1.125;
    s.tint = 1.5;
    s.hue = 0.25;
    s.vignetteRoundness = -0.5;
    s.vignetteAmount = -0.75;
    s.vignetteSmoothness = 1.5;
    s.vignetteSize = 0.25;
    s.vignetteCenterX = 0.123456;
    s.vignetteCenterY = 0.654321;
    s.lutPath = "Film/warm look.cube";
    s.lutOpacity = 0.8;
    s.brightnessSelectivePoints = {{0.125, 0.25, 1.5}, {0.75, 0.875, 3.5}};
    s.hueSelectivePoints = {{0.0, 0.0, 0.5}, {0.5, 1.0, 2.0}, {0.875, 0.625, 1.25}};
    s.curve[0] = {0, {{0.0, 0.0}, {0.25, 0.375}, {1.0, 1.0}}, false};
    s.curve[1] = {1, {{0.0, 0.125}, {0.5, 0.5}, {0.5, 0.625}, {1.0, 0.875}}, false};
    s.curve[2].type = 1; // identity, linear
    return s;
}

} // namespace

TEST(settingsFile, writeThenReadRestoresEveryField)
{
    const tmSettings_t defaults = defaultSettings();
    const tmSettings_t written = everyTableFieldEdited();
    for (const settingsFileField_t &f : settingsFileFields()) {
        // Guards the test itself: if a row kept its default, a writer that dropped the field would
        // go unnoticed, because the loader fills a missing field with the same default.
        const bool changed = f.kind == settingsFieldKind_t::number ? written.*f.number != defaults.*f.number
                             : f.kind == settingsFieldKind_t::flag ? written.*f.flag != defaults.*f.flag
                                                                   : written.*f.text != defaults.*f.text;
        EXPECT_TRUE(changed) << f.element << " " << f.attribute << " keeps its default";
        if (f.kind == settingsFieldKind_t::number) {
            // A value outside the row's range would make the loader refuse the whole file, and the
            // comparison would not be reached.
            EXPECT_GE(written.*f.number, f.low) << f.attribute;
            EXPECT_LE(written.*f.number, f.high) << f.attribute;
        }
    }
    const QString path = scratchDir() + "/round.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, written));
    tmSettings_t read = defaultSettings();
    // Neither value is in the file. Both differ from the defaults, to show that a load with the
    // fourth argument true discards them.
    read.layer = 5;
    read.opacity = 0.3;
    QString error;
    ASSERT_EQ(loadSettingsFile(path, false, &read, true, {}, &error), settingsFileLoaded) << error.toStdString();
    expectSameFileFields(read, written);
    EXPECT_EQ(read.layer, -1); // replaced whole: the fields files do not carry are the defaults
    EXPECT_EQ(read.opacity, 1.0);
    EXPECT_FALSE(read.ready);

    ASSERT_TRUE(saveSettingsFile(path, editedSettings()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("<Lumetrasettings")) << "no XML declaration";
    EXPECT_TRUE(text.contains("\n    <GlobalOp ")) << "indented by 4";
    EXPECT_TRUE(text.contains("Gamma=\"1.25\""));
    EXPECT_TRUE(text.contains("BlackPoint=\"1.2345\""));
    EXPECT_TRUE(text.contains("CenterX=\"0.123456\""));
}

TEST(settingsFile, numbersKeepTheirDocumentedKeysDefaultsRangesAndPrecision)
{
    // Typed from the format's description, not from the code: a changed default or range would
    // change what every stored preset and old file loads as.
    using p = tmParameterPart_t;
    const struct {
        const char *element, *attribute;
        double p::*member;
        double defaultValue, low, high;
        int decimals;
    } rows[] = {
        {"GlobalOp", "Compression", &p::compression, 1.4, 0.2, 4, 2},
        {"GlobalOp", "Gamma", &p::gamma, 0.9, 0.2, 4, 2},
        {"LocalContrastOp", "Strength", &p::lcStrength, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Compensation", &p::lcCompensation, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Highlights", &p::lcHighlights, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Shadows", &p::lcShadows, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Blackness", &p::lcBlackness, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Range", &p::lcRange, 0.5, 0, 1, 2},
        {"LocalContrastOp", "Micro", &p::lcMicro, 0.3, 0, 1, 2},
        {"LocalContrastOp", "Details", &p::lcDetails, 0, 0, 1, 2},
        {"MaskOp", "Highlights", &p::maskOpHighlights, 0.3, 0, 1, 2},
        {"MaskOp", "Shadows", &p::maskOpShadows, 0.3, 0, 1, 2},
        {"HistogramClip", "WhitePoint", &p::whiteClipPercent, 0.2, 0, 99.9999, 4},
        {"HistogramClip", "BlackPoint", &p::blackClipPercent, 0.1, 0, 99.9999, 4},
        {"HistogramClip", "WhitePointValue", &p::whitePointValue, 1, 0, 1, 4},
        {"HistogramClip", "BlackPointValue", &p::blackPointValue, 0, 0, 1, 4},
        {"Other", "Sharpness", &p::sharpness, 0.3, 0, 1, 2},
        {"ColorAdjust", "Temperature", &p::temperature, 1, 0, 2, 3},
        {"ColorAdjust", "Tint", &p::tint, 1, 0, 2, 3},
        {"ColorAdjust", "Hue", &p::hue, 1, 0, 2, 3},
        {"ColorAdjust", "Balance", &p::balance, 1, 0, 2, 3},
        {"Vignette", "Amount", &p::vignetteAmount, 0, -1, 1, 2},
        {"Vignette", "Smoothness", &p::vignetteSmoothness, 1, 0, 2, 2},
        {"Vignette", "Size", &p::vignetteSize, 1, 0, 2, 2},
        {"Vignette", "Roundness", &p::vignetteRoundness, 0, -1, 1, 2},
        {"Vignette", "CenterX", &p::vignetteCenterX, 0.5, 0, 1, 6},
        {"Vignette", "CenterY", &p::vignetteCenterY, 0.5, 0, 1, 6},
        {"LUT", "Opacity", &p::lutOpacity, 1, 0, 1, 2},
        {"Saturation", "Saturation", &p::saturation, 1, 0, 2, 2},
    };
    const tmSettings_t defaults = defaultSettings();
    EXPECT_EQ(defaults.blackClipPercentActual, 0.1);
    EXPECT_EQ(defaults.whiteClipPercentActual, 0.2);

    // The defaults written out, with manual clipping so that the level points are written too.
    tmSettings_t manual = defaults;
    manual.autoClipping = false;
    const QString written = scratchDir() + "/defaults.lmsx";
    ASSERT_TRUE(saveSettingsFile(written, manual));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument defaultsWritten;
    ASSERT_TRUE(defaultsWritten.setContent(&file));

    // A file leaving every number out loads as the defaults.
    tmSettings_t empty = defaultSettings();
    // Values outside the ranges, so that a field the loader merely skipped would stand out from
    // one it set to its default.
    empty.compression = empty.lcRange = -7;
    ASSERT_EQ(loadSettingsFile(writeText(document("4.6"), "empty.lmsx"), false, &empty, true), settingsFileLoaded);

    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.element) + " " + row.attribute);
        EXPECT_EQ(defaults.*row.member, row.defaultValue);
        EXPECT_EQ(empty.*row.member, row.defaultValue);
        // Looks at the text, not the number: the default 1.4 with two decimals has to be written
        // as 1.40, and a temperature of 1 with three decimals as 1.000.
        EXPECT_EQ(defaultsWritten.documentElement().firstChildElement(row.element).attribute(row.attribute),
                  QString::number(row.defaultValue, 'f', row.decimals));

        // Both ends load; one unit of the last written digit beyond either end is refused. The level
        // points load only with manual clipping and with the black point below the white point.
        const bool black = QByteArray(row.attribute) == "BlackPointValue";
        const bool white = QByteArray(row.attribute) == "WhitePointValue";
        // The smallest step the text can show: 0.01 for two decimals, so Gamma has to load at 0.2
        // and 4 and be refused at 0.19 and 4.01.
        const double unit = std::pow(10.0, -row.decimals);
        // A level point is written with its partner at the far end, white at 1 or black at 0. A
        // white point of 0 then equals the black point, and a black point of 1 equals the white
        // one. Equal points are refused, hence the two exceptions.
        const struct {
            double value;
            int result;
        } tries[] = {
            {row.low, white ? settingsFileFailed : settingsFileLoaded},
            {row.high, black ? settingsFileFailed : settingsFileLoaded},
            {row.low - unit, settingsFileFailed},
            {row.high + unit, settingsFileFailed},
        };
        for (const auto &t : tries) {
            const QString text = QString::number(t.value, 'f', row.decimals);
            // Saturation carries its knee-point counts, which the reader requires.
            const QString counts = QByteArray(row.element) == "Saturation"
                                       ? " BrightnessSelectivePointCount=\"0\" HueSelectivePointCount=\"0\""
                                       : "";
            QString body = QStringLiteral("    <%1 %2=\"%3\"%4/>\n").arg(row.element, row.attribute, text, counts);
            // The level points are ignored under automatic clipping, so the body is rebuilt with
            // clipping set to manual and the partner point included.
            if (black || white)
                body = QStringLiteral("    <HistogramClip AutoClipping=\"0\" %1=\"%2\" %3=\"%4\"/>\n")
                           .arg(row.attribute, text, black ? "WhitePointValue" : "BlackPointValue",
                                black ? "1.0000" : "0.0000");
            tmSettings_t read = defaultSettings();
            EXPECT_EQ(loadSettingsFile(writeText(document("4.6", body), "range.lmsx"), false, &read, true), t.result)
                << text.toStdString();
            if (t.result == settingsFileLoaded)
                EXPECT_EQ(read.*row.member, t.value) << text.toStdString();
        }
    }
}

TEST(settingsFile, shippedPresetsComeBackUnchanged)
{
    // Reading a preset and writing it again must give the same elements and attribute texts, so the
    // shipped presets keep their meaning whatever the record's defaults and ranges are built from.
    const QDir folder(QStringLiteral(LUMETRA_SOURCE_DIR) + "/resources/presets");
    const QStringList names = folder.entryList({"*.lmsx"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    // Elements stay in file order, while attributes go into a map sorted by name, so two files
    // that differ in attribute order alone compare equal. Just the root's direct children are
    // listed. A file that cannot be opened or parsed gives an empty list.
    auto attributes = [](const QString &path) {
        std::vector<std::pair<QString, std::map<QString, QString>>> elements;
        QFile file(path);
        QDomDocument document;
        if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
            return elements;
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            std::map<QString, QString> values;
            const QDomNamedNodeMap map = e.attributes();
            for (int i = 0; i < map.count(); ++i)
                values[map.item(i).nodeName()] = map.item(i).nodeValue();
            elements.emplace_back(e.tagName(), values);
        }
        return elements;
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        tmSettings_t read = defaultSettings();
        ASSERT_EQ(loadSettingsFile(folder.filePath(name), false, &read, true), settingsFileLoaded);
        const QString again = scratchDir() + "/" + name;
        ASSERT_TRUE(saveSettingsFile(again, read));
        const auto expected = attributes(folder.filePath(name));
        // An unreadable preset gives an empty list, and two empty lists would count as equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(attributes(again), expected);
    }
}

TEST(settingsFile, writtenBytesMatchTheKnownFiles)
{
    // Attribute order follows Qt's hash seed; a fixed seed makes the output comparable byte for byte
    // with files written by earlier versions of the writer.
    qSetGlobalQHashSeed(0);
    // The third case takes the other turns: automatic clipping, no LUT, no brightness knees, and
    // type 0 instead of 1 for a curve with edited knots.
    tmSettings_t autoClip = editedSettings();
    autoClip.autoClipping = true;
    autoClip.lutPath.clear();
    autoClip.brightnessSelectivePoints.clear();
    autoClip.curve[1].type = 0;
    const std::pair<const char *, tmSettings_t> cases[] = {
        {"settingsFileDefaults.lmsx", defaultSettings()},
        {"settingsFileEdited.lmsx", editedSettings()},
        {"settingsFileAutoClip.lmsx", autoClip},
    };
    for (const auto &c : cases) {
        QFile expectedFile(testDataPath(c.first));
        ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly)) << c.first;
        // The stored files hold a mark in place of the program version, so they stay usable when
        // the version changes.
        const QByteArray expected = expectedFile.readAll().replace("@VERSION@", LUMETRA_VERSION);
        const QString path = scratchDir() + "/" + c.first;
        ASSERT_TRUE(saveSettingsFile(path, c.second)) << c.first;
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.first;
        EXPECT_EQ(written.readAll().toStdString(), expected.toStdString()) << c.first;
    }
    // Hands the choice of the seed back to Qt for the tests that follow in the same process.
    qSetGlobalQHashSeed(-1);
}

TEST(settingsFile, autoClippingKeepsDefaultLevelPoints)
{
    // The record has level points 0.0125 and 0.9875, but automatic clipping finds its own, so the
    // load must end with the defaults 0 and 1. The clip percentages are what automatic clipping
    // works from, and they do come back.
    tmSettings_t written = editedSettings();
    written.autoClipping = true;
    const QString path = scratchDir() + "/auto.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, written));
    tmSettings_t read = defaultSettings();
    ASSERT_EQ(loadSettingsFile(path, false, &read, true), settingsFileLoaded);
    EXPECT_EQ(read.blackPointValue, 0.0);
    EXPECT_EQ(read.whitePointValue, 1.0);
    EXPECT_EQ(read.blackClipPercentActual, 1.2345);
    EXPECT_EQ(read.whiteClipPercentActual, 3.5);
}

TEST(settingsFile, edgeCases)
{
    const tmSettings_t defaults = defaultSettings();
    using check_t = std::function<void(const tmSettings_t &)>;
    // A target full of edited values has to end as the defaults, which shows that fields absent
    // from the file were reset.
    const check_t asDefaults = [&](const tmSettings_t &s) { expectSameFileFields(s, defaults); };
    // The result is the loader's return value: 0 for loaded, 1 for a file whose root or version is
    // not accepted, -1 for one that is malformed or breaks a rule. The check runs after a load
    // with result 0 and is null where a refusal is expected.
    struct edgeCase {
        const char *what;
        QString text;
        int result;
        check_t check;
    };
    // Two knots that are valid in themselves, so a curve case built from them fails just because
    // of its Count, its Type or an extra knot.
    const QString knots2 = "<KneePoint1 X=\"0\" Y=\"0.1\"/><KneePoint2 X=\"1\" Y=\"0.9\"/>";
    const edgeCase cases[] = {
        {"root only 4.6", document("4.6"), 0, asDefaults},
        {"root only 4.0", document("4.0"), 0,
         [&](const tmSettings_t &s) {
             // A 4.0 file without this attribute gives 0, while a 4.6 file gives the present
             // default of 0.3. Gamma has the same default in both.
             EXPECT_EQ(s.lcCompensation, 0.0);
             EXPECT_EQ(s.gamma, defaults.gamma);
         }},
        {"version 3.9", document("3.9"), 1, nullptr},
        {"version not a number", document("four"), 1, nullptr},
        {"version too large", document("107374183"), 1, nullptr},
        {"no version", "<Lumetrasettings/>", 1, nullptr},
        {"other root", "<Lumetrabatch SettingsFileVersion=\"4.6\"/>", 1, nullptr},
        {"malformed XML", "<Lumetrasettings SettingsFileVersion=\"4.6\"><GlobalOp></Lumetrasettings>", -1, nullptr},
        {"4.0 MaskOp Strength", document("4.0", "<MaskOp Strength=\"0.5\" Highlights=\"0.9\"/>"), 0,
         [](const tmSettings_t &s) {
             // In a 4.0 file the one Strength stands for both values and wins over the Highlights
             // of 0.9 beside it.
             EXPECT_EQ(s.maskOpHighlights, 0.5);
             EXPECT_EQ(s.maskOpShadows, 0.5);
         }},
        {"4.0 MaskOp disabled", document("4.0", "<MaskOp Strength=\"0.5\" Enabled=\"0\"/>"), 0,
         [](const tmSettings_t &s) {
             // An Enabled of 0 turns the operator off in an old file by setting both values to 0,
             // whatever Strength says.
             EXPECT_EQ(s.maskOpHighlights, 0.0);
             EXPECT_EQ(s.maskOpShadows, 0.0);
         }},
        {"4.6 ignores Enabled", document("4.6", "<MaskOp Highlights=\"0.4\" Enabled=\"0\"/>"), 0,
         [](const tmSettings_t &s) { EXPECT_EQ(s.maskOpHighlights, 0.4); }},
        {"4.5 local contrast disabled",
         document("4.5", "<LocalContrastOp Strength=\"0.8\" Micro=\"0.7\" Details=\"0.6\" Highlights=\"0.55\" "
                         "Enabled=\"0\"/>"),
         0,
         [](const tmSettings_t &s) {
             // Switching local contrast off clears Strength, Micro and Details but leaves
             // Highlights at the file's 0.55. Compensation is not in the file and ends at 0, not
             // at the 0.3 that a 4.6 file would give.
             EXPECT_EQ(s.lcStrength, 0.0);
             EXPECT_EQ(s.lcMicro, 0.0);
             EXPECT_EQ(s.lcDetails, 0.0);
             EXPECT_EQ(s.lcHighlights, 0.55);
             EXPECT_EQ(s.lcCompensation, 0.0);
         }},
        {"4.3 ignores Details, Balance",
         document("4.3", "<LocalContrastOp Details=\"0.6\"/><ColorAdjust Balance=\"1.5\"/>"), 0,
         [&](const tmSettings_t &s) {
             // A 4.3 file cannot set these two, so the 0.6 and 1.5 in its text leave no trace.
             EXPECT_EQ(s.lcDetails, defaults.lcDetails);
             EXPECT_EQ(s.balance, defaults.balance);
         }},
        {"4.1 ignores vignette centre", document("4.1", "<Vignette CenterX=\"0.1\" Amount=\"0.5\"/>"), 0,
         [](const tmSettings_t &s) {
             // The version decides for each attribute, not for the whole element: the centre stays
             // at 0.5 although Amount from the same element is taken over.
             EXPECT_EQ(s.vignetteCenterX, 0.5);
             EXPECT_EQ(s.vignetteAmount, 0.5);
         }},
        {"Gamma 4.01", document("4.6", "<GlobalOp Gamma=\"4.01\"/>"), -1, nullptr},
        {"Gamma text", document("4.6", "<GlobalOp Gamma=\"bright\"/>"), -1, nullptr},
        {"Gamma nan", document("4.6", "<GlobalOp Gamma=\"nan\"/>"), -1, nullptr},
        {"Compression 0.1", document("4.6", "<GlobalOp Compression=\"0.1\"/>"), -1, nullptr},
        {"Amount -1.5", document("4.6", "<Vignette Amount=\"-1.5\"/>"), -1, nullptr},
        {"AutoClipping 2", document("4.6", "<HistogramClip AutoClipping=\"2\"/>"), -1, nullptr},
        {"black point above white",
         document("4.6", "<HistogramClip AutoClipping=\"0\" BlackPointValue=\"0.6\" WhitePointValue=\"0.5\"/>"), -1,
         nullptr},
        {"level points ignored with auto clipping",
         document("4.6", "<HistogramClip AutoClipping=\"1\" BlackPointValue=\"0.6\" WhitePointValue=\"0.5\"/>"), 0,
         [](const tmSettings_t &s) { EXPECT_EQ(s.blackPointValue, 0.0); }},
        {"curve Count 1", document("4.6", "<Curve Type=\"0\" Count=\"1\"><KneePoint1 X=\"0\" Y=\"0\"/></Curve>"), -1,
         nullptr},
        {"curve Count 3 with two knots", document("4.6", "<Curve Type=\"0\" Count=\"3\">" + knots2 + "</Curve>"), -1,
         nullptr},
        {"curve Count 2 with three knots",
         document("4.6", "<Curve_R Type=\"0\" Count=\"2\">" + knots2 + "<KneePoint3 X=\"1\" Y=\"1\"/></Curve_R>"), -1,
         nullptr},
        {"curve Type 2", document("4.6", "<Curve Type=\"2\" Count=\"2\">" + knots2 + "</Curve>"), -1, nullptr},
        {"curve knot out of range",
         document("4.6", "<Curve Type=\"0\" Count=\"2\"><A X=\"0\" Y=\"0\"/><B X=\"1.5\" Y=\"1\"/></Curve>"), -1,
         nullptr},
        {"curve Count 0", document("4.6", "<Curve_G Type=\"1\" Count=\"0\"/>"), 0,
         [](const tmSettings_t &s) {
             // A Count of 0 means the straight line from (0, 0) to (1, 1); the type given in the
             // file is still kept.
             EXPECT_TRUE(s.curve[2].identity);
             EXPECT_EQ(s.curve[2].type, 1);
             EXPECT_EQ(s.curve[2].points, curveKnots_t({{0.0, 0.0}, {1.0, 1.0}}));
         }},
        {"knots of any name",
         document("4.6", "<Curve_B Type=\"1\" Count=\"2\"><P X=\"0\" Y=\"0.1\"/><Q X=\"1\" Y=\"0.9\"/></Curve_B>"), 0,
         [](const tmSettings_t &s) {
             // Knots are told by their place in the element, not by their names, so P and Q serve
             // as well as KneePoint1 and KneePoint2.
             EXPECT_FALSE(s.curve[3].identity);
             EXPECT_EQ(s.curve[3].points, curveKnots_t({{0.0, 0.1}, {1.0, 0.9}}));
         }},
        {"CurveX validated, not applied", document("4.6", "<CurveX Type=\"0\" Count=\"2\">" + knots2 + "</CurveX>"), 0,
         asDefaults},
        {"CurveX invalid", document("4.6", "<CurveX Type=\"0\" Count=\"1\"/>"), -1, nullptr},
        {"knee counts",
         document("4.6", "<Saturation BrightnessSelectivePointCount=\"1\" HueSelectivePointCount=\"1\">"
                         "<BrightnessSelectivePoint1 X=\"0.5\" Y=\"0.2\" Sigma=\"2\"/>"
                         "<HueSelectivePoint1 X=\"0.3\" Y=\"0.7\" Sigma=\"1\"/></Saturation>"),
         0,
         [](const tmSettings_t &s) {
             // The sizes are asserted because a line below indexes the list. A failed assert
             // leaves just this lambda, and the loop goes on with the next case.
             ASSERT_EQ(s.brightnessSelectivePoints.size(), 1);
             ASSERT_EQ(s.hueSelectivePoints.size(), 1);
             EXPECT_EQ(s.hueSelectivePoints[0].position, 0.3);
         }},
        {"knee missing",
         document("4.6", "<Saturation BrightnessSelectivePointCount=\"1\" HueSelectivePointCount=\"1\">"
                         "<BrightnessSelectivePoint1 X=\"0.5\" Y=\"0.2\" Sigma=\"2\"/></Saturation>"),
         -1, nullptr},
        {"brightness sigma out of range",
         document("4.6", "<Saturation BrightnessSelectivePointCount=\"1\" HueSelectivePointCount=\"0\">"
                         "<BrightnessSelectivePoint1 X=\"0.5\" Y=\"0.2\" Sigma=\"0.5\"/></Saturation>"),
         -1, nullptr},
        {"knee counts missing", document("4.6", "<Saturation Saturation=\"1.2\"/>"), -1, nullptr},
        {"unknown elements, comments and text",
         document("4.6", "<!-- note --><Extra Gamma=\"9\"/>text<Other Sharpness=\"0.7\"/>"), 0,
         [](const tmSettings_t &s) {
             // The Gamma of 9 would be out of range in GlobalOp. In an unknown element it is
             // neither checked nor applied, so gamma ends at its default of 0.9.
             EXPECT_EQ(s.sharpness, 0.7);
             EXPECT_EQ(s.gamma, 0.9);
         }},
        {"stray attributes, children and text inside elements",
         document("4.6", "<GlobalOp Foo=\"x\" Gamma=\"1.1\"><Child Gamma=\"3\"/>text</GlobalOp><Vignette/>"), 0,
         [&](const tmSettings_t &s) {
             EXPECT_EQ(s.gamma, 1.1);
             EXPECT_EQ(s.compression, defaults.compression);
             EXPECT_EQ(s.vignetteAmount, defaults.vignetteAmount);
         }},
        {"later element overrides", document("4.6", "<GlobalOp Gamma=\"1.1\"/><GlobalOp Gamma=\"1.7\"/>"), 0,
         [](const tmSettings_t &s) { EXPECT_EQ(s.gamma, 1.7); }},
        {"missing LUT path gives none", document("4.6", "<LUT Opacity=\"0.5\"/>"), 0,
         [](const tmSettings_t &s) {
             // The target came in with a LUT path, so an empty one proves that it was cleared
             // instead of left alone.
             EXPECT_TRUE(s.lutPath.isEmpty());
             EXPECT_EQ(s.lutOpacity, 0.5);
         }},
        {"LUT in a sub-folder", document("4.6", "<LUT FilePath=\"Film/look.cube\"/>"), 0,
         [](const tmSettings_t &s) { EXPECT_EQ(s.lutPath, "Film/look.cube"); }},
        {"LUT path climbing out", document("4.6", "<LUT FilePath=\"../../etc/look.cube\"/>"), -1, nullptr},
        {"LUT path absolute", document("4.6", "<LUT FilePath=\"/home/someone/look.cube\"/>"), -1, nullptr},
        {"LUT path with drive", document("4.6", "<LUT FilePath=\"C:\\luts\\look.cube\"/>"), -1, nullptr},
        {"plug-in comment line", "<!--*[plug-in]*-->\n" + document("4.6", "<Other Sharpness=\"0.8\"/>"), 0,
         [](const tmSettings_t &s) { EXPECT_EQ(s.sharpness, 0.8); }},
    };
    int index = 0;
    for (const edgeCase &c : cases) {
        const QString path = writeText(c.text, QString("case%1.lmsx").arg(index++));
        // Each case starts with edited values, and gamma 3.3 is neither the default 0.9 nor the
        // edited 1.25. After a refusal it must still be there; after a load without Gamma it must
        // be gone.
        tmSettings_t target = editedSettings();
        target.gamma = 3.3;
        QString error;
        const int result = loadSettingsFile(path, false, &target, true, {}, &error);
        EXPECT_EQ(result, c.result) << c.what << ": " << error.toStdString();
        if (result != 0) {
            EXPECT_FALSE(error.isEmpty()) << c.what;
            EXPECT_EQ(target.gamma, 3.3) << c.what << ": the target must stay unchanged";
        } else if (c.check) {
            SCOPED_TRACE(c.what);
            c.check(target);
        }
    }
}

namespace
{
/// A written settings file with a chain of `levels` unknown elements below the root, so that its
/// deepest element lies levels + 1 deep.
QByteArray deeplyNested(const QByteArray &file, int levels)
{
    // The chain goes in before the last closing root tag, behind the real settings, so it has to
    // be passed before the document is complete.
    const int close = file.lastIndexOf("</Lumetrasettings>");
    return file.left(close) + QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels) +
           file.mid(close);
}
} // namespace

TEST(settingsFile, filesNestedAsDeepAsTheLimitStillLoad)
{
    const QString good = scratchDir() + "/good.lmsx";
    ASSERT_TRUE(saveSettingsFile(good, editedSettings()));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString path = scratchDir() + "/nested.lmsx";
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 255 nested elements plus the root make 256 levels, the deepest file that is accepted. The
    // test of broken files nests 256 and so reaches level 257.
    out.write(deeplyNested(file.readAll(), 255));
    out.close();
    tmSettings_t target = defaultSettings();
    QString error;
    ASSERT_EQ(loadSettingsFile(path, false, &target, true, {}, &error), settingsFileLoaded) << error.toStdString();
    EXPECT_EQ(target.gamma, editedSettings().gamma);
}

TEST(settingsFile, brokenFilesAreRefusedAndChangeNothing)
{
    const QString good = scratchDir() + "/good.lmsx";
    ASSERT_TRUE(saveSettingsFile(good, editedSettings()));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();

    struct brokenCase {
        const char *what;
        QByteArray bytes;
        // A part of the expected message. It tells the depth check from the parser, so a case
        // refused for the wrong reason fails.
        const char *error;
    };
    const brokenCase cases[] = {
        {"truncated", whole.left(whole.size() / 2), "Failed to parse XML"},
        {"cut inside the root tag", whole.left(20), "Failed to parse XML"},
        {"empty", QByteArray(), "Failed to parse XML"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Failed to parse XML"},
        {"a LUT file", QByteArray("LUT_3D_SIZE 9\n0 0 0\n"), "Failed to parse XML"},
        {"entity expansion bomb",
         QByteArray("<!DOCTYPE Lumetrasettings [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n"
                    "<Lumetrasettings SettingsFileVersion=\"4.6\"><LUT FilePath=\"&d;\"/></Lumetrasettings>\n"),
         "Failed to parse XML"},
        // Nesting far past any real file once overflowed the document parser's stack; the first level
        // past the limit is refused as surely, and before the parser runs.
        {"nested 50,000 deep", deeplyNested(whole, 50000), "nested deeper than 256 levels"},
        {"nested 30,000 deep, never closed",
         QByteArray("<Lumetrasettings SettingsFileVersion=\"4.6\">") + QByteArray("<a>").repeated(30000),
         "nested deeper than 256 levels"},
        {"nested one level too deep", deeplyNested(whole, 256), "nested deeper than 256 levels"},
    };
    for (const brokenCase &c : cases) {
        const QString path = scratchDir() + "/broken.lmsx";
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        tmSettings_t target = defaultSettings();
        target.gamma = 2.2;
        target.lutPath = "keep.cube";
        // The callback lets panels take over new values, so it must not run for a refused file
        // even though one was passed in.
        bool called = false;
        QString error;
        EXPECT_EQ(loadSettingsFile(
                      path, false, &target, false, [&](tmSettings_t *, bool) { called = true; }, &error),
                  settingsFileFailed)
            << c.what;
        EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(called) << c.what;
        EXPECT_EQ(target.gamma, 2.2) << c.what;
        EXPECT_EQ(target.lutPath, "keep.cube") << c.what;
    }
    tmSettings_t target = defaultSettings();
    QString error;
    EXPECT_EQ(loadSettingsFile(scratchDir() + "/missing.lmsx", false, &target, true, {}, &error), settingsFileFailed);
    EXPECT_TRUE(error.contains("no such file")) << error.toStdString();
}

TEST(settingsFile, levelPointsTheEditorAllowsComeBackAsWritten)
{
    // The levels editor keeps black and white 1e-5 apart and places them anywhere in 0..1 (a drag, or
    // a histogram bin of automatic clipping); a preset written from them must load with the same two
    // numbers, not with neighbours that broke the black-below-white rule.
    const std::pair<double, double> pairs[] = {
        {0.5 - 1e-5, 0.5},      {0.99999, 1.0},          {0.0, 1e-5}, {1.0 / 2047, 2.0 / 2047},
        {0.12345678, 0.123467}, {0.2500049999, 0.25001}, {0.0, 1.0},  {0.1, 0.9},
    };
    // Four decimals are too few for pairs such as the first: 0.49999 would be written as 0.5000,
    // equal to its white point, and the file would then be refused on loading. The writer has to
    // use more digits where a value needs them.
    for (const auto &[black, white] : pairs) {
        SCOPED_TRACE(QString("%1 / %2").arg(black, 0, 'g', 17).arg(white, 0, 'g', 17).toStdString());
        tmSettings_t written = defaultSettings();
        written.autoClipping = false;
        written.blackPointValue = black;
        written.whitePointValue = white;
        const QString path = scratchDir() + "/levels.lmsx";
        ASSERT_TRUE(saveSettingsFile(path, written));
        tmSettings_t read = defaultSettings();
        QString error;
        ASSERT_EQ(loadSettingsFile(path, true, &read, true, {}, &error), settingsFileLoaded) << error.toStdString();
        EXPECT_EQ(read.blackPointValue, black);
        EXPECT_EQ(read.whitePointValue, white);
    }
    // Points on the documented four-decimal grid keep their four-decimal text.
    tmSettings_t onGrid = defaultSettings();
    onGrid.autoClipping = false;
    onGrid.blackPointValue = 0.25;
    onGrid.whitePointValue = 0.7501;
    const QString path = scratchDir() + "/grid.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, onGrid));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The other side of the rule: extra digits are for values that need them, so 0.25 is still
    // written as 0.2500.
    EXPECT_TRUE(text.contains("BlackPointValue=\"0.2500\"")) << text.constData();
    EXPECT_TRUE(text.contains("WhitePointValue=\"0.7501\"")) << text.constData();
}

TEST(settingsFile, onlyRegularFilesAreRead)
{
    // Names a preset folder or a setting may hold: none of them may stall the program or be read
    // without end, and the target keeps its values.
    const QString folder = scratchDir();
    // Opening a FIFO that has no writer blocks the reader, so a loader that opened it would hang.
    // The watch lets the test see at the end whether that was tried.
    fifoWatch fifo(folder + "/fifo.lmsx");
    ASSERT_TRUE(fifo.ready()) << fifo.why().toStdString();
    // A link with a preset's name to a device that never ends. The loader has to judge what the
    // link leads to, not the link or its name.
    QFile::link("/dev/zero", folder + "/zero.lmsx");
    QDir().mkpath(folder + "/folder.lmsx");
    const struct {
        QString path;
        const char *cause;
    } cases[] = {
        {folder + "/fifo.lmsx", "not a regular file"},
        {folder + "/zero.lmsx", "not a regular file"},
        {folder + "/folder.lmsx", "not a regular file"},
        {"/proc/self/maps", "XML"}, // reports size 0, is read as far as it goes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        tmSettings_t target = defaultSettings();
        target.gamma = 2.2;
        QString error;
        const int result = loadSettingsFile(c.path, true, &target, true, {}, &error);
        EXPECT_NE(result, settingsFileLoaded);
        EXPECT_TRUE(error.contains(c.cause, Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_EQ(target.gamma, 2.2);
    }
    // Refusing after an open would be too late, so not even a short open for reading is accepted.
    EXPECT_EQ(fifo.readers(), 0) << "the FIFO was opened for reading";
}

TEST(settingsFile, panelModeKeepsTheLayersOwnPart)
{
    const QString path = scratchDir() + "/panel.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, editedSettings()));
    // The content does not matter; the address serves as a mark to see that the load left the
    // layer's table pointer alone.
    double table[3] = {};
    tmSettings_t layer = defaultSettings();
    layer.outputTable[0] = table;
    // Starts as true so that the callback can show it was cleared before the callback ran: the
    // tables belong to the old values at that point.
    layer.ready = true;
    layer.layer = 3;
    layer.presetId = 12;
    layer.opacity = 0.4;
    layer.loadedLutPath = "Film/warm look.cube";
    layer.lutTitle = "Warm";
    tmSettings_t *seen = nullptr;
    bool seenPreset = false;
    bool readyWhenApplied = true;
    // With the fourth argument false, just the fields a file carries are replaced, then the
    // callback runs. It gets the layer itself, and the second argument of the load passed on as
    // preset.
    ASSERT_EQ(loadSettingsFile(path, true, &layer, false,
                               [&](tmSettings_t *target, bool preset) {
                                   seen = target;
                                   seenPreset = preset;
                                   readyWhenApplied = target->ready;
                                   target->ready = true; // the panels rebuild the tables
                               }),
              settingsFileLoaded);
    // The same address, so what the callback changes, such as ready, lands in the caller's record.
    EXPECT_EQ(seen, &layer);
    EXPECT_TRUE(seenPreset);
    EXPECT_FALSE(readyWhenApplied);
    EXPECT_EQ(layer.outputTable[0], table);
    EXPECT_EQ(layer.layer, 3);
    EXPECT_EQ(layer.presetId, 12);
    EXPECT_EQ(layer.opacity, 0.4);
    EXPECT_EQ(layer.loadedLutPath, "Film/warm look.cube");
    EXPECT_EQ(layer.lutTitle, "Warm");
    expectSameFileFields(layer, editedSettings());
}

TEST(settingsFile, failedWriteKeepsTheOldFile)
{
    EXPECT_FALSE(saveSettingsFile(scratchDir() + "/no/such/folder/x.lmsx", editedSettings()));
    const QString path = scratchDir() + "/kept.lmsx";
    ASSERT_TRUE(saveSettingsFile(path, editedSettings()));
    {
        // The call to section cuts off the last part of the path and leaves the folder:
        // /a/b/kept.lmsx becomes /a/b. The lock is limited to this block, so the file is read back
        // after it has gone.
        readOnlyFolder locked(path.section('/', 0, -2));
        if (!locked.ready())
            GTEST_SKIP() << locked.why();
        // The defaults have gamma 0.9 and the stored file 1.25, so the read below tells which of
        // the two saves is on disk.
        tmSettings_t other = defaultSettings();
        EXPECT_FALSE(saveSettingsFile(path, other));
    }
    tmSettings_t read = defaultSettings();
    ASSERT_EQ(loadSettingsFile(path, false, &read, true), settingsFileLoaded);
    EXPECT_EQ(read.gamma, 1.25);
}
