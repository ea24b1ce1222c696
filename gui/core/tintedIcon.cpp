/*
 * Makes icons by multiplying a template image with a colour, and builds the fill tool's cursor.
 * setIconAppearance stores the skin and pixel ratio that tintedIcon reads on each call, so it has
 * to run before icons are requested; an icon already handed out keeps its old look. tintedIcon
 * corrects the colour for the bright skin, tints the template once per button state and keeps the
 * result for resource paths. The cursor code is separate: it takes the ratio as an argument and
 * paints its cross by hand.
 */
#include "gui/core/tintedIcon.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<bool> brightSkinInForce{false};
std::atomic<double> iconPixelRatio{1.0};

// Factors per state that turn the template's unit value into the wanted colour.
struct stateFactors_t {
    double normal;
    double disabled;
    double active;
};
constexpr stateFactors_t darkFactors{0.09375, 0.0546875, 0.125};
constexpr stateFactors_t brightFactors{0.0234375, 0.0703125, 0.0078125};

// Works on a converted copy, so the source can be tinted again for the next state. Alpha is
// carried over untouched, which is why the format is not premultiplied. Colour 200 with template
// value 16 and factor 0.09375 gives 300, which wraps to 44.
QImage tint(const QImage &source, const QColor &color, double factor)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(iconPixelRatio.load());
    const int r = color.red();
    const int g = color.green();
    const int b = color.blue();
    // Values above 255 wrap around on purpose: the template unit values are chosen with that in mind.
    auto scale = [factor](int c, int p) { return int(double(c) * (double(p) * factor)) & 0xff; };
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(scale(r, qRed(p)), scale(g, qGreen(p)), scale(b, qBlue(p)), qAlpha(p));
        }
    }
    return image;
}

QColor brightSkinColor(const QColor &color)
{
    // Near-greys have no hue worth strengthening and pass unchanged.
    if (color.hsvSaturationF() <= 0.05)
        return color;
    if (color.red() == 150 && color.green() == 150 && color.blue() == 128)
        return QColor(212, 212, 85);
    // Darkening divides the value by 1.2 and the last step multiplies it back, so in effect only
    // the saturation grows, fivefold and capped at 1: (200, 180, 180) goes from saturation 0.1 to
    // 0.5 with its value still about 200.
    const QColor darker = color.darker(120).toHsv();
    return QColor::fromHsvF(darker.hsvHueF(), std::min(1.0, darker.hsvSaturationF() * 5),
                            std::min(1.0, darker.valueF() * 1.2), 1.0);
}
} // namespace

void setIconAppearance(bool brightSkin, double devicePixelRatio)
{
    brightSkinInForce = brightSkin;
    iconPixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
}

QIcon tintedIcon(const QString &path, const QColor &color, int mode)
{
    // Read once, so that the key, the colour correction and the factors agree even if the skin is
    // changed meanwhile.
    const bool bright = brightSkinInForce.load();
    // The window's many controls carry a few icons of the program's own resources, which never
    // change: each is tinted once per look. Files outside the resources may change under a path.
    const bool keep = path.startsWith(QLatin1String(":/"));
    const QString key = keep ? QStringLiteral("%1|%2|%3|%4|%5")
                                   .arg(path)
                                   .arg(color.rgba())
                                   .arg(mode)
                                   .arg(int(bright))
                                   .arg(iconPixelRatio.load())
                             : QString();
    // Never freed: a static map would free its pixmaps after the application object has gone.
    static QMutex keptLock;
    static auto *kept = new QHash<QString, QIcon>;
    if (keep) {
        // The lock covers only the lookup, not the tinting. Two threads may therefore tint the
        // same icon, and the later insert replaces an equal one.
        QMutexLocker locker(&keptLock);
        const auto found = kept->constFind(key);
        if (found != kept->constEnd())
            return found.value();
    }
    const QImage source(path);
    const QColor corrected = bright ? brightSkinColor(color) : color;
    QColor normalColor = corrected;
    QColor disabledColor = corrected;
    QColor activeColor = corrected;
    if (mode == 1) {
        if (bright)
            normalColor = disabledColor = activeColor = QColor(16, 16, 16);
        // Applies to both skins: on the dark one, normal and active keep the requested colour.
        disabledColor = QColor(64, 64, 64);
    }
    const stateFactors_t &f = bright ? brightFactors : darkFactors;
    const QImage active = tint(source, activeColor, f.active);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(tint(source, normalColor, f.normal)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(tint(source, disabledColor, f.disabled)), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(active), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(active), QIcon::Selected, QIcon::Off);
    if (keep) {
        QMutexLocker locker(&keptLock);
        kept->insert(key, icon);
    }
    return icon;
}

QIcon grayTintedIcon(const QString &path)
{
    return tintedIcon(path, QColor(128, 128, 128), 0);
}

QString bucketCursorImagePath(double devicePixelRatio, bool eraser)
{
    const bool hi = devicePixelRatio > 1;
    return QString(":/resources/cursors-new/") + (eraser ? "bucket-eraser" : "bucket") + (hi ? "@2x.png" : ".png");
}

QCursor bucketCursor(double devicePixelRatio, bool eraser)
{
    const bool hi = devicePixelRatio > 1;
    QImage loaded(bucketCursorImagePath(devicePixelRatio, eraser));
    loaded.setDevicePixelRatio(1);
    const int minimum = hi ? 66 : 34;
    // The cross reaches pixel 65 (33 in the small image), so 66 or 34 pixels always hold it, even
    // when the picture is smaller or failed to load.
    QImage image(std::max(loaded.width(), minimum), std::max(loaded.height(), minimum),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        if (!loaded.isNull())
            painter.drawImage(0, 0, loaded);
        struct crossRect_t {
            QPoint hiFrom, hiTo, from, to;
        };
        // QRect built from two points includes both corners: (59, 55) to (61, 65) is 3 wide and 11
        // high.
        auto fill = [&](const crossRect_t &r, const QColor &color) {
            painter.fillRect(QRect(hi ? r.hiFrom : r.from, hi ? r.hiTo : r.to), color);
        };
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        fill({{56, 51}, {58, 61}, {27, 25}, {29, 31}}, Qt::transparent);
        fill({{52, 55}, {62, 57}, {25, 27}, {31, 29}}, Qt::transparent);
        // Source mode replaces pixels instead of blending, so the bars keep alpha 230 over the
        // picture and the white lines replace the black beneath them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QColor black(0, 0, 0, 230);
        const QColor white(255, 255, 255, 230);
        fill({{59, 55}, {61, 65}, {29, 27}, {31, 33}}, black);
        fill({{55, 59}, {65, 61}, {27, 29}, {33, 31}}, black);
        fill({{60, 56}, {60, 64}, {30, 28}, {30, 32}}, white);
        fill({{56, 60}, {64, 60}, {28, 30}, {32, 30}}, white);
    }
    image.setDevicePixelRatio(hi ? 2 : 1);
    // The hot spot is in logical pixels: 30 at ratio 2 is pixel 60, the centre of the large cross.
    return QCursor(QPixmap::fromImage(image), 30, 30);
}
