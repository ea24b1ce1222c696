/*
 * Builds a modal form around one editable search text and two check boxes, filling them from the
 * settings store once, at construction. The widgets then hold the state themselves: nothing is
 * written back to the store here. Ok, Return in the search box and Return reaching the dialog all
 * lead to accept, while the clear buttons only change the controls.
 */
#include "gui/lens/filterOptions.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/lens/myComboBox_returnAccept.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

filterOptions::filterOptions(QWidget *parent) : styledDialog(parent, false, false, true, true, true)
{
    setTitle(tr("Filter"));
    setModal(true);
    setMinimumWidth(int(400 * uiScale()));

    // In a group box title a single ampersand marks a shortcut key, so it is doubled to show one.
    auto *cameraLensBox = new QGroupBox(tr("Camera") + " && " + tr("Lens"), this);
    favouriteOnlyCheck = new QCheckBox(tr("Only favourite and user"), cameraLensBox);
    favouriteOnlyCheck->setChecked(settingsStore ? settingsStore->lensFun.favouriteShowOnly : false);
    auto *cameraLensLayout = new QVBoxLayout(cameraLensBox);
    cameraLensLayout->addWidget(favouriteOnlyCheck);

    auto *lensBox = new QGroupBox(tr("Lens"), this);
    filterCombo = new myComboBox_returnAccept(lensBox);
    filterCombo->setEditable(true);
    filterCombo->setMaxCount(maxSearches);
    filterCombo->setMaxVisibleItems(maxSearches);
    filterCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a settings store the list holds one empty entry. A stored list of 35 searches is cut
    // to its first 30.
    const QStringList searches = settingsStore ? settingsStore->misc.lensSearches : QStringList{QString()};
    filterCombo->addItems(searches.mid(0, maxSearches));
    clearButton = new QPushButton(tr("Clear"), lensBox);
    // Tab can reach the button, but a mouse click on it leaves the focus where it was, so typing
    // in the search box can go on.
    clearButton->setFocusPolicy(Qt::TabFocus);
    compatibleOnlyCheck = new QCheckBox(tr("Only compatible with the camera"), lensBox);
    compatibleOnlyCheck->setChecked(settingsStore ? settingsStore->misc.requireCameraAndLensMountsMatching : true);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("Filter") + ": ", lensBox));
    filterRow->addWidget(filterCombo);
    filterRow->addWidget(clearButton);
    auto *lensLayout = new QVBoxLayout(lensBox);
    lensLayout->addLayout(filterRow);
    lensLayout->addWidget(compatibleOnlyCheck);

    clearAllButton = new QPushButton(tr("Clear all"), this);
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clearAllButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    const double s = uiScale();
    auto *layout = new QVBoxLayout(this);
    // The title bar's height is added to the top margin to keep the boxes below it. At scale 1.5
    // the sides get 12 and the top gets that height plus 9.
    layout->setContentsMargins(int(8 * s), titleBarHeight() + int(6 * s), int(8 * s), int(8 * s));
    layout->addWidget(cameraLensBox);
    layout->addWidget(lensBox);
    layout->addStretch();
    layout->addLayout(buttons);
    okButton->setFocus();

    connect(clearButton, &QPushButton::clicked, this, &filterOptions::clearFilter);
    connect(filterCombo, &myComboBox_returnAccept::returnPressed, this, &QDialog::accept);
    connect(clearAllButton, &QPushButton::clicked, this, &filterOptions::clearAllAndAccept);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
}

void filterOptions::clearFilter()
{
    // The combo is editable, so this empties just the edit text; the earlier searches stay in the
    // list.
    filterCombo->setCurrentText(QString());
}

void filterOptions::clearAllAndAccept()
{
    filterCombo->setCurrentText(QString());
    compatibleOnlyCheck->setChecked(false);
    favouriteOnlyCheck->setChecked(false);
}

void filterOptions::keyPressEvent(QKeyEvent *event)
{
    // Accepts directly instead of letting QDialog click its default button. Other keys, such as
    // Escape, keep the QDialog handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void filterOptions::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // Skipping them keeps the user's focus, while a show made by the program starts on Ok.
    if (!event->spontaneous())
        okButton->setFocus();
    styledDialog::showEvent(event);
}
