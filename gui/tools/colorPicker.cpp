/*
 * Keeps two views of one colour in step: the hue, saturation and value editor, and the red, green
 * and blue sliders. An edit in the editor runs colorChanged, which sets the sliders; a slider move
 * runs sliderChanged, which sets the square and strip. The square holds the result that
 * currentColor returns, so both paths must leave it up to date. Both also redraw the preview
 * against initialColor, which stays fixed.
 */
#include "gui/tools/colorPicker.h"

#include "gui/core/skin.h"
#include "gui/tools/colorSample.h"
#include "gui/tools/hEditor.h"
#include "gui/tools/hsvEditor.h"
#include "gui/tools/svEditor.h"
#include "gui/ui/slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace
{
/// The preview's height in pixels at the interface size in force.
int previewHeight()
{
    // Fractions are cut off: mode 0 at 144 dpi gives 34.5, so 34 pixels, and mode 1 gives 20. Mode
    // 2 falls under the default.
    switch (scaleModeInForce()) {
    case 0:
        return int(23.0 * logicalDpiInForce() / 96.0);
    case 1:
        return int(20.7);
    case 3:
        return int(25.3);
    case 4:
        return int(27.6);
    default:
        return 23;
    }
}
} // namespace

colorPicker::colorPicker(QWidget *parent, const QColor &color)
    : styledDialog(parent, false, false, true, false, true), initialColor(color)
{
    setTitle(tr("Select color"));
    setModal(true);

    editor = new hsvEditor(this);
    editor->square->setHue(color.hueF());
    editor->square->setSaturationAndValue(color.saturationF(), color.valueF());
    editor->strip->setHue(color.hueF());

    auto *column = new QVBoxLayout();
    auto *grid = new QGridLayout();
    const char *captions[3] = {"R", "G", "B"};
    const int initial[3] = {color.red(), color.green(), color.blue()};
    // Pointers to the members, so that the loop can create each slider and store it in its own
    // field.
    slider **sliders[3] = {&redSlider, &greenSlider, &blueSlider};
    for (int k = 0; k < 3; ++k) {
        *sliders[k] = new slider(this, captions[k], 6, 0, 0, 255, initial[k], 0, 1, QString(), 1);
        initialLabels[k] = new QLabel(QString("%1").arg(initial[k]), this);
        grid->addWidget(*sliders[k], k, 0);
        grid->addWidget(initialLabels[k], k, 1);
    }
    column->addLayout(grid);
    preview = new colorSample(false, true, this);
    preview->setFixedHeight(previewHeight());
    preview->setColors(color, color);
    column->addWidget(preview);
    column->addStretch();

    auto *top = new QHBoxLayout();
    top->addWidget(editor);
    top->addSpacing(12);
    top->addLayout(column);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    okButton = new QPushButton("Ok", this);
    okButton->setStyleSheet("QWidget { font: bold; }");
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    okButton->setFocus();

    // Cancel does not restore the opening colour in the square, so currentColor still returns the
    // edited one; the caller has to check the result of exec().
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(editor, &hsvEditor::changed, this, &colorPicker::colorChanged);
    for (slider *s : {redSlider, greenSlider, blueSlider}) {
        connect(s, &slider::valueChangedLive, this, &colorPicker::sliderChanged);
        connect(s, &slider::valueChanged, this, &colorPicker::sliderChanged);
    }
}

QColor colorPicker::currentColor() const
{
    const svEditor *square = editor->square;
    return QColor::fromHsvF(square->hue, square->saturation, square->value, 1.0);
}

void colorPicker::colorChanged()
{
    const QColor c = currentColor();
    const int values[3] = {c.red(), c.green(), c.blue()};
    slider *sliders[3] = {redSlider, greenSlider, blueSlider};
    for (int k = 0; k < 3; ++k) {
        // Unblocked, setting red first could run sliderChanged while green and blue still hold old
        // values, and that mixed colour would be written back into the square being read.
        const QSignalBlocker block(sliders[k]);
        sliders[k]->setValue(values[k]);
    }
    preview->setColors(c, initialColor);
    emit changed(c);
}

// The square and the strip each hold a hue, so both are set. The changed signal is not emitted
// here; an owner sees slider edits through currentColor.
void colorPicker::sliderChanged()
{
    const QColor c(int(redSlider->value()), int(greenSlider->value()), int(blueSlider->value()));
    editor->square->setHue(c.hueF());
    editor->square->setSaturationAndValue(c.saturationF(), c.valueF());
    editor->strip->setHue(c.hueF());
    preview->setColors(c, initialColor);
}
