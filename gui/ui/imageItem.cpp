/*
 * Builds one tile of an image list, a thumbnail beside a name, check box or status text, and adds
 * exposure data and an EV slider where they apply. The constructor chooses the layout from kind
 * and the flags of the record, so includeBox, nameLabel, colorSwatch and evSlider are each created
 * only in some variants. A left click and the tile's action both end in itemSelected with the id,
 * while a check box change first redraws the thumbnail and then emits itemStateChanged. The free
 * functions supply display paths, tile styling, scaled pixmaps and the test for when a rename
 * ends.
 */
#include "gui/ui/imageItem.h"

#include "engine/core/filePaths.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/imageInfo.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/textElider.h"
#include "gui/ui/thumbnailItem.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

// The marker is part of the suffix, and its five characters are cut in any letter case:
// "a.tif-lmpx" becomes "a.tif", so later suffix tests see the inner type.
QString imageItemDisplayPath(const QString &sourcePath)
{
    if (fileSuffix(sourcePath).endsWith("-lmpx", Qt::CaseInsensitive))
        return sourcePath.left(sourcePath.length() - 5);
    return sourcePath;
}

// The codes are values of the Exif LightSource tag. Those not listed, including 0 for unknown,
// give "?". The names are untranslated keys that the constructor passes through tr.
QString lightSourceName(int code)
{
    switch (code) {
    case 1:
        return "Daylight";
    case 2:
        return "Fluorescent";
    case 3:
        return "Incandescent";
    case 4:
        return "Flash";
    case 9:
        return "Fine weather";
    case 11:
        return "Shade";
    default:
        return "?";
    }
}

// The two stops only 0.001 apart make a hard edge at the fraction f: a green band before it, plain
// grey after it. The direction string holds the gradient's coordinates and so decides the side of
// the band. The rule matches only frames whose imageItemSelected property is true.
QString selectedTileStyleSheet(const QString &direction, double f)
{
    return applySkin("QFrame[imageItemSelected=\"true\"]{background-color: QLinearGradient( " + direction +
                     ", stop: 0 #28b253, stop: " + QString::number(f) +
                     " #189243, stop: " + QString::number(f + 0.001) +
                     " #505050);border: 1px solid #222222;padding: 1px;border-radius: 3px;}");
}

// The size is logical: 100 x 60 at pixel ratio 2 is scaled to a 200 x 120 box and, with the ratio
// set on the pixmap, still shows within 100 x 60. A null image gives a null pixmap.
QPixmap tileThumbnailPixmap(const QImage &image, QSize logical, Qt::AspectRatioMode mode)
{
    if (image.isNull())
        return QPixmap();
    const double r = storePixelRatio();
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(int(logical.width() * r), int(logical.height() * r), mode, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(r);
    return pixmap;
}

// Tells an event filter whether an event should close the rename editor: either the editor loses
// focus, or a mouse press lands on a widget outside it. A hidden editor has nothing to end.
bool renameEndsOnEvent(const QWidget *editor, QObject *watched, QEvent *event)
{
    if (!editor->isVisible())
        return false;
    // Focus lost to a popup, such as the editor's own context menu, must not end the rename.
    if (watched == editor && event->type() == QEvent::FocusOut)
        return static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
    if (event->type() == QEvent::MouseButtonPress) {
        // A watched object that is not a widget, such as a QWindow, gives null here and cannot end
        // the rename. Presses while a popup is open don't count either, as they belong to the
        // popup.
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool inEditor = widget && (widget == editor || editor->isAncestorOf(widget));
        return widget && !inEditor && !QApplication::activePopupWidget();
    }
    return false;
}

namespace
{

/// The smoothly scaled thumbnail with `logical` pixels on its longer side at the store's pixel ratio.
QPixmap scaledThumbnail(const QImage &image, double logical)
{
    const double ratio = storePixelRatio();
    // The image must not be null, or this is 0 and the division fails; both callers test for that
    // first.
    const int longer = std::max(image.width(), image.height());
    // Device pixels per image pixel: a 4000 x 3000 image with logical 80 at ratio 2 gets 0.04 and
    // becomes 160 x 120.
    const double factor = ratio * logical / longer;
    QPixmap pixmap = QPixmap::fromImage(image.scaled(int(image.width() * factor), int(image.height() * factor),
                                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QLabel *exifLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("exifLabel", true);
    return label;
}

} // namespace

// The record must be valid, as it is read at once. The pointer is kept for later redraws, and
// updateThumbnail can replace it.
imageItem::imageItem(int kind, imageInfo_t *record, int) : QFrame(nullptr), kind(kind), record(record)
{
    const double s = uiScale();
    setProperty("imageItem", true);
    auto *row = new QHBoxLayout(this);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    id = record->id;

    thumbnail = new thumbnailItem(record->id, this);
    // Placeholder size, which remains when the record has no thumbnail yet.
    thumbnail->setFixedSize(32, 32);
    row->addWidget(thumbnail);

    const QString displayPath = imageItemDisplayPath(record->path);
    const QString fileName = fileNameOfPath(displayPath);

    if (!record->thumbnail.isNull()) {
        const QPixmap pixmap = scaledThumbnail(record->thumbnail, 80);
        // QPixmap::size counts device pixels, so it is divided by the ratio to get the widget's
        // logical size.
        thumbnail->setFixedSize(pixmap.size() / pixmap.devicePixelRatio());
        thumbnail->setPixmap(pixmap);
    }

    auto *column = new QVBoxLayout();
    row->addLayout(column);

    // Such records stand for a deghosting tool instead of a photo: they get an icon in place of
    // the thumbnail, no colour swatch and no exposure data.
    const bool entry = kind == 1 && (record->deghostEraserEntry || record->deghostAutoTargetEntry);
    auto addNameLabel = [&]() {
        nameLabel = new clickableLabel2(this);
        new textElider(nameLabel, fileName);
        nameLabel->setToolTip(displayPath);
        // The ignored width hint lets the label shrink below its text, so a long name cannot widen
        // the tile.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
        column->addWidget(nameLabel);
    };
    if (kind == 1) {
        if (entry) {
            const QString icon = record->deghostEraserEntry ? ":/resources/eraser.png" : ":/resources/fantasy.png";
            thumbnail->setPixmap(tintedIcon(icon, QColor(128, 128, 128), 0).pixmap(32, 32));
        } else {
            colorSwatch = new colorSample();
            colorSwatch->setProperty("myFrame", true);
            column->addWidget(colorSwatch);
        }
        addNameLabel();
    } else if (record->isGeneratedHdr) {
        // This variant shows no file name. The label is a notice that starts hidden and, when
        // clicked, triggers hdrParamsChangedClicked.
        nameLabel = new clickableLabel2(tr("Parameters were changed, HDR image is not up-to-date"), this);
        nameLabel->setWordWrap(true);
        nameLabel->setFixedWidth(int(135 * s));
        nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
        nameLabel->setAlignment(Qt::AlignHCenter);
        nameLabel->hide();
        nameLabel->underlineOnHover = true;
        connect(nameLabel, &clickableLabel2::clicked, this, &imageItem::hdrParamsChangedClicked);
        column->addWidget(nameLabel);
        row->addStretch();
        auto *hdrIcon = new QLabel(this);
        hdrIcon->setPixmap(tintedIcon(":/resources/generateHDR.png", QColor(128, 128, 128), 0).pixmap(32, 32));
        row->addWidget(hdrIcon);
        thumbnail->setToolTip("HDR");
    } else if (record->isHdr) {
        addNameLabel();
    } else {
        includeBox = new QCheckBox(this);
        // The list is narrower than many file names: a cut name ends in "…", the tooltip is whole.
        new textElider(includeBox, fileName);
        includeBox->setToolTip(displayPath);
        // Checked before the signal is connected, so building the tile does not emit
        // itemStateChanged.
        includeBox->setChecked(true);
        includeBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
        includeBox->setFocusPolicy(Qt::NoFocus);
        connect(includeBox, &QCheckBox::stateChanged, this, &imageItem::itemStateChangedSlot);
        column->addWidget(includeBox);
    }
    setCursor(Qt::PointingHandCursor);

    // A loaded HDR image shows exposure data only if it is a TIFF. The test uses the display path,
    // so a "-lmpx" ending does not hide the type.
    const bool exifShown =
        !record->isGeneratedHdr && !entry && (!record->isHdr || fileSuffix(displayPath).toLower() == "tif");
    if (exifShown) {
        const exifInfo_t &e = record->exif;
        // The Exif texts are fixed arrays that may be full without a terminator; qstrnlen stops at
        // the array's end.
        const QString make = QString::fromLatin1(e.cameraMake, int(qstrnlen(e.cameraMake, sizeof(e.cameraMake))));
        const QString model = QString::fromLatin1(e.cameraModel, int(qstrnlen(e.cameraModel, sizeof(e.cameraModel))));
        const QString date = QString::fromLatin1(e.dateTime, int(qstrnlen(e.dateTime, sizeof(e.dateTime))));
        const QString timeText = exposureTimeText(e.exposureTime, int(e.exposureNumerator), int(e.exposureDenominator));
        QStringList lines;
        lines << "<b><font size='4'><i>" + fileName + "</i></font></b><br>";
        lines << "<b>" + tr("Camera") + ": </b>" + make + " " + model;
        lines << "<b>" + tr("Exposure time") + ": </b>" + timeText;
        lines << "<b>ISO: </b>" + QString::number(e.iso);
        lines << "<b>" + tr("F-number") + ": </b>" + QString::number(e.fNumber, 'f', 1);
        lines << "<b>AEB EV: </b>" + QString::number(e.exposureBias, 'f', 2);
        lines << "<b>Flash EV: </b>" + QString::number(e.flashExposureComp, 'f', 2);
        lines << "<b>" + tr("Timestamp") + ": </b>" + date;
        lines << "<b>" + tr("Focal length") + ": </b>" +
                     tr("%1 mm (35mm equivalent: %2 mm)")
                         .arg(QString::number(e.focalLength, 'f', 0), QString::number(e.focalLength35mm, 'f', 0));
        lines << "<b>" + tr("White balance") + ": </b>" + (e.whiteBalance != 0 ? tr("Manual") : tr("Auto"));
        lines << "<b>" + tr("Light source") + ": </b>" + tr(qPrintable(lightSourceName(e.lightSource)));
        // The title line ends in its own break: the break after it leaves a blank line under the title.
        QString tip;
        for (int i = 0; i < lines.size(); ++i)
            tip += lines[i] + (i + 1 < lines.size() ? "<br>" : "");
        thumbnail->setToolTip(tip);

        auto *exifRow = new QHBoxLayout();
        // With kind 1 the record's EV is shown as plain text; other tiles get the camera values
        // and a slider to edit the EV.
        if (kind == 1) {
            exifRow->addWidget(exifLabel(QString("EV %1").arg(record->ev, 0, 'f', 2), this));
            exifRow->addStretch();
            column->addLayout(exifRow);
        } else {
            exifRow->setSpacing(int(3 * s));
            exifRow->addWidget(exifLabel(timeText, this));
            exifRow->addWidget(exifLabel(QString("ISO %1").arg(e.iso), this));
            exifRow->addWidget(exifLabel(QString("F %1").arg(double(e.fNumber), 0, 'f', 1), this));
            // Shows the sum of both corrections, so -2 and 0.5 read as -1.50; the thumbnail's
            // tooltip lists them separately.
            QLabel *bias =
                exifLabel(QString("%1").arg(double(e.exposureBias) + double(e.flashExposureComp), 0, 'f', 2), this);
            bias->setToolTip("AEB EV");
            exifRow->addWidget(bias);
            exifRow->addStretch();
            column->addLayout(exifRow);
            evSlider = new slider(this, "EV", sliderEditable, 0, -99, 99, 0, 2, 0.01, QString(), 1);
            // Dragging covers the usual bracket; typing reaches the whole range.
            evSlider->innerSlider->setRange(-6 * evSlider->multiplier, 6 * evSlider->multiplier);
            evSlider->setFocusPolicy(Qt::NoFocus);
            // Child widgets inherit the hand cursor set on the tile, so the slider has to set the
            // arrow itself.
            evSlider->setCursor(Qt::ArrowCursor);
            column->addWidget(evSlider);
        }
        column->addStretch();
    }

    // Created without a parent, so the destructor has to delete it.
    selectAction = new QAction(nullptr);
    selectAction->setCheckable(true);
    selectAction->setProperty("id", record->id);
    connect(selectAction, &QAction::triggered, this, &imageItem::beforeTriggered);
}

imageItem::~imageItem()
{
    delete selectAction;
}

// Also called with the current record just to redraw. A null record is stored too, but then, as
// with a null thumbnail, the old picture stays.
void imageItem::updateThumbnail(imageInfo_t *newRecord)
{
    // Tiles without a check box count as included.
    const bool included = !includeBox || includeBox->isChecked();
    record = newRecord;
    if (!record || record->thumbnail.isNull())
        return;
    const double ratio = storePixelRatio();
    // Scaling afresh from the record gives a clean pixmap, which is how the cross disappears when
    // the box is checked again.
    QPixmap pixmap = scaledThumbnail(record->thumbnail, 80 * uiScale());
    // The painter works in logical units on a pixmap with a ratio: 160 pixels at ratio 2 give 80,
    // and the cross runs from 3 to 77.
    const double w = pixmap.width() / ratio;
    const double h = pixmap.height() / ratio;
    if (!included) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.6);
        QPen pen(QColor(255, 0, 0));
        pen.setWidth(3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(3, 3), QPointF(w - 3, h - 3));
        painter.drawLine(QPointF(w - 3, 3), QPointF(3, h - 3));
    }
    thumbnail->setFixedSize(int(w), int(h));
    thumbnail->setPixmap(pixmap);
}

void imageItem::itemStateChangedSlot(int state)
{
    // The check box already holds its new state here, so the redraw adds or drops the cross before
    // listeners hear of the change.
    updateThumbnail(record);
    emit itemStateChanged(id, state);
}

void imageItem::beforeTriggered()
{
    emit itemSelected(id);
}

void imageItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit itemSelected(id);
}

void imageItem::enterEvent(QEvent *) {}

void imageItem::resizeEvent(QResizeEvent *)
{
    if (!property("imageItemSelected").toBool())
        return;
    // Gradient stops are fractions of the width, so a band of 7 pixels needs a new value after
    // each resize: 0.025 at a width of 280. Unselected tiles have no band and return above.
    const double f = 7.0 / width();
    setStyleSheet(selectedTileStyleSheet(bandOnRight ? "x1: 1, y1: 0, x2: 0, y2: 0" : "x1: 0, y1: 0, x2: 1, y2: 0", f));
}
