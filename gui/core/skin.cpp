/*
 * Keeps the skin and scale in force as plain globals and rewrites style text and colours from
 * them. The two setters fill the globals and pass the icon settings on; the getters, uiScale and
 * the short forms of applySkin and adjustColorForSkin read them, while the long forms take skin
 * and scale as arguments. Text goes through applySkin in a fixed order: sizes, tokens,
 * high-contrast colours, bright colours, image names. Nothing already built is redone when a
 * setter is called, so the setters have to run before style sheets are made.
 */
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <cmath>

// Q_INIT_RESOURCE declares an external function and therefore cannot be used inside a namespace;
// this wrapper has to stay at file level.
static void initResourcesOutsideNamespace()
{
    Q_INIT_RESOURCE(resources);
}

namespace
{

int currentSkin = skinDark;
int currentScaleMode = 2;
double currentDpi = 96.0;
double currentPixelRatio = 1.0;
double currentScreenPixelRatio = 1.0;
bool currentNoHighDpiScaling = false;

// Rounds to the nearest whole number for values from 0 up; int() cuts toward zero, so -1.2 would
// give 0.
int nearest(double x)
{
    return int(x + 0.5);
}

using colourTable = QHash<QString, QString>;

const colourTable &highContrastTable()
{
    static const colourTable table = {
        {"#c8c8c8", "#eeeeee"}, {"#c0c0c0", "#eeeeee"}, {"#777777", "#aaaaaa"}, {"#b1b1b1", "#eeeeee"},
        {"#707070", "#b0b0b0"}, {"#888888", "#eeeeee"}, {"#98d098", "#b8f0b8"}, {"#92c292", "#b2f2b2"},
    };
    return table;
}

// A row that maps a colour to itself, such as "#588058", still has an effect: without it the
// colour would go through adjustColorForSkin. Keys are in lower case because the lookup compares
// them with the text as written.
const colourTable &brightTable()
{
    static const colourTable table = {
        {"#c8c8c8", "#e8e8e8"}, {"#c0c0c0", "#080808"}, {"#777777", "#686868"}, {"#999977", "#606000"},
        {"#aa7777", "#994444"}, {"#888888", "#606060"}, {"#b1b1b1", "#111111"}, {"#707070", "#808080"},
        {"#f0f0f0", "#080808"}, {"#a0a0a0", "#808080"}, {"#98d098", "#105018"}, {"#92c292", "#105018"},
        {"#a8a8a8", "#282828"}, {"#606060", "#505050"}, {"#a8f0a8", "#288028"}, {"#504040", "#c0a0a0"},
        {"#d4d4d4", "#101010"}, {"#c08080", "#e09090"}, {"#c080c0", "#e090e0"}, {"#446c50", "#b2dbb5"},
        {"#40634c", "#add9b2"}, {"#9090d0", "#255070"}, {"#b06060", "#823030"}, {"#60a060", "#306525"},
        {"#b0b060", "#a07015"}, {"#212121", "#aaaaaa"}, {"#313131", "#bbbbbb"}, {"#588058", "#588058"},
        {"#b33b30", "#b33b30"}, {"#922f27", "#922f27"}, {"#454545", "#cccccc"},
    };
    return table;
}

// Walks every "#" of the text; a 7-character colour is replaced by its table entry, or by
// `unmapped` of it when the table has none, always written as "#" and six lower-case digits.
template <class Unmapped> void mapColours(QString &text, const colourTable &table, Unmapped unmapped)
{
    int at = text.indexOf(QLatin1Char('#'));
    while (at >= 0) {
        if (at + 7 <= text.size()) {
            const QString candidate = text.mid(at, 7);
            const QColor colour(candidate);
            // Id selectors such as "#okButton" and short colours such as "#fff;" fail this test
            // and stay untouched.
            if (colour.isValid() && colour.name() == candidate.toLower()) {
                const auto row = table.constFind(candidate);
                const QString mapped = row != table.constEnd() ? *row : unmapped(colour).name();
                text.replace(at, 7, mapped);
            }
        }
        // Searching on from the next character steps past the colour just written, so nothing is
        // mapped twice in one walk: in the bright table "#888888" becomes "#606060" and is not
        // carried on to "#505050".
        at = text.indexOf(QLatin1Char('#'), at + 1);
    }
}

// Only mode 0 follows the DPI: 144 gives 22 * 1.5 = 33 and the text "33.5". In modes 1, 3 and 4
// the factor k cancels the scale contained in w, up to floating-point rounding.
QString iconWidthText(int scaleMode, double logicalDpi)
{
    double w = 22.0, k = 1.0;
    switch (scaleMode) {
    case 0:
        w = 22.0 * logicalDpi / 96.0;
        break;
    case 1:
        w = 19.8;
        k = 1.0 / 0.9;
        break;
    case 3:
        w = 24.2;
        k = 1.0 / 1.1;
        break;
    case 4:
        w = 26.4;
        k = 1.0 / 1.2;
        break;
    default:
        break;
    }
    return QString::number(std::floor(w * k) + 0.5);
}

} // namespace

void setSkinOptions(int skin, int scaleMode)
{
    currentSkin = skin;
    currentScaleMode = scaleMode;
    // Must follow the assignment of the skin, which brightSkin reads. Both setters pass on the
    // skin and the ratio together, so they may be called in either order.
    setIconAppearance(brightSkin(), currentPixelRatio);
}

void setScreenMetrics(double logicalDpi, double devicePixelRatio, bool noHighDpiScaling, double screenPixelRatio)
{
    // A DPI of zero or less is replaced because highDpiCompensation divides by it.
    currentDpi = logicalDpi > 0 ? logicalDpi : 96.0;
    currentPixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Falls back on the ratio settled one line above, so these two lines cannot be swapped.
    currentScreenPixelRatio = screenPixelRatio > 0 ? screenPixelRatio : currentPixelRatio;
    currentNoHighDpiScaling = noHighDpiScaling;
    setIconAppearance(brightSkin(), currentPixelRatio);
}

int skinInForce()
{
    return currentSkin;
}
int scaleModeInForce()
{
    return currentScaleMode;
}
double logicalDpiInForce()
{
    return currentDpi;
}
double storePixelRatio()
{
    return currentPixelRatio;
}

double screenPixelRatio()
{
    return currentScreenPixelRatio;
}
bool brightSkin()
{
    return (currentSkin & 1) != 0;
}

double uiScaleFor(int scaleMode, double logicalDpi)
{
    switch (scaleMode) {
    case 0:
        return logicalDpi / 96.0;
    case 1:
        return 0.9;
    case 3:
        return 1.1;
    case 4:
        return 1.2;
    default:
        return 1.0;
    }
}

double uiScale()
{
    return uiScaleFor(currentScaleMode, currentDpi);
}

// With 144 DPI and a screen ratio of 1.5 the result is 96 / 144, about 0.67, which cancels the
// factor 1.5 that scale mode 0 takes from the same DPI.
double highDpiCompensation()
{
    // The toolkit scales by the screen's own ratio, whatever the store draws with.
    if (currentNoHighDpiScaling || currentScreenPixelRatio == 1.0)
        return 1.0;
    return 96.0 / currentDpi;
}

QString applySkin(const QString &text)
{
    return applySkin(text, currentSkin, currentScaleMode, currentDpi);
}

QString applySkin(const QString &text, int skin, int scaleMode, double logicalDpi)
{
    const double s = uiScaleFor(scaleMode, logicalDpi);
    const QString suffix = QStringLiteral("px \"");
    QString out = text;

    // Two passes, so that a size already scaled is never scaled again.
    static const int sizes[] = {9, 11, 12, 14};
    static const char marks[] = {'A', 'B', 'C', 'D'};
    // In mode 4 "12px" turns into "Cpx" and then, from 14.4, into "14px"; a single pass would go
    // on to scale that 14 to 17.
    for (int i = 0; i < 4; ++i)
        out.replace(QString::number(sizes[i]) + suffix, QLatin1Char(marks[i]) + suffix);
    for (int i = 0; i < 4; ++i)
        out.replace(QLatin1Char(marks[i]) + suffix, QString::number(nearest(s * sizes[i])) + suffix);

    // The 1 comes off after rounding: a scale of 1.5 gives 9 - 1 = 8.
    out.replace(QLatin1String("SLIDER_HANDLE_MARGIN"), QString::number(nearest(s * 6) - 1));
    out.replace(QLatin1String("SLIDER_HANDLE_WIDTH"), QString::number(nearest(s * 19)));
    out.replace(QLatin1String("TOOLBUTTON_SIZE"), QString::number(nearest(s * 24)));
    out.replace(QLatin1String("COMBOBOX_ITEM_MAX_HEIGHT"), QString::number(nearest(s * 14)));
    out.replace(QLatin1String("STRONG_FONT_SIZE"), QString::number(nearest(s * 14)));
    out.replace(QLatin1String("COMBOBOX_ITEM_ICON_WIDTH"), iconWidthText(scaleMode, logicalDpi));

    // Runs before the bright mapping, so with both bits set the bright table sees the
    // high-contrast results. Colours without a row keep their value here.
    if (skin & 2)
        mapColours(out, highContrastTable(), [](const QColor &c) { return c; });
    if (skin & 1) {
        // The skin argument is captured so that colours without a row follow it and not the skin
        // in force.
        mapColours(out, brightTable(), [skin](const QColor &c) { return adjustColorForSkin(c, skin); });
        static const char *const images[] = {"check.png",
                                             "check-disabled.png",
                                             "check-selected.png",
                                             "menu-right-arrow.png",
                                             "menu-right-arrow-disabled.png",
                                             "menu-right-arrow-selected.png",
                                             "down_arrow.png",
                                             "down_arrow_disabled.png",
                                             "down_arrow_hover.png",
                                             "up_arrow.png",
                                             "up_arrow_disabled.png",
                                             "left_arrow.png",
                                             "left_arrow_disabled.png",
                                             "right_arrow.png",
                                             "right_arrow_disabled.png"};
        for (const char *name : images) {
            const QString from = QLatin1String(name);
            QString to = from;
            // Four characters from the end is just before ".png", so "check.png" becomes
            // "check2.png". No listed name contains another, so none gets the digit twice.
            to.insert(to.size() - 4, QLatin1Char('2'));
            out.replace(from, to);
        }
    }
    return out;
}

QColor adjustColorForSkin(const QColor &colour)
{
    return adjustColorForSkin(colour, currentSkin);
}

QColor adjustColorForSkin(const QColor &colour, int skin)
{
    if (!(skin & 1))
        return colour;
    // Near-greys go to the lower branch, since their hue means little. Here saturation is halved
    // and brightness raised: 0.6 and 0.5 become 0.3 and 0.85. The result is opaque, whereas the
    // lower branch keeps the alpha.
    if (colour.hsvSaturationF() >= 0.05) {
        // Qt reports a hue of -1 for colours that have none, which fromHsvF would reject.
        const double h = std::max(0.0, colour.hsvHueF());
        return QColor::fromHsvF(std::min(1.0, h * 0.9), std::min(1.0, colour.hsvSaturationF() * 0.5),
                                std::min(1.0, colour.valueF() * 1.7), 1.0);
    }
    // Doubles the brightness, then lifts it with a power below 1: a grey of 0.2 goes to 0.4 and on
    // to about 0.58, while black stays black.
    const QColor light = colour.lighter(200);
    QColor out;
    out.setRgbF(std::pow(light.redF(), 0.6), std::pow(light.greenF(), 0.6), std::pow(light.blueF(), 0.6),
                colour.alphaF());
    return out;
}

QString skinnedStyleSheet()
{
    // The ":/resources/" path can be opened only after the resources are registered.
    initSkinResources();
    QFile file(QStringLiteral(":/resources/style1-qt513.css"));
    // An unreadable sheet gives an empty string, which runLumetra takes as a sign to set none.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return applySkin(QString::fromUtf8(file.readAll()));
}

void initSkinResources()
{
    // The initialiser of a local static runs once, however often the function is called.
    static const bool done = (initResourcesOutsideNamespace(), true);
    (void)done;
}
