/*
 * Shows a text resource in a modal, read-only window; the public constructor only delegates to the
 * protected one, which builds the widgets for any title, resource and button text.
 */
#include "gui/options/license.h"

#include "engine/options/licenseText.h"
#include "gui/core/skin.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

license::license(QWidget *parent)
    : license(parent, tr("Lumetra - LICENSE AGREEMENT"), ":/resources/Lumetra3_license.txt", tr("Close"))
{
    // The delegated constructor has finished by now, so the button exists.
    button->setFocus();
}

license::license(QWidget *parent, const QString &title, const QString &resource, const QString &buttonText)
    : styledDialog(parent, false, false, true, false, true)
{
    setModal(true);
    setTitle(title);
    text = new QTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(readLicenseText(resource));
    // The minimum size follows the UI scale: 500 x 350 at 1.0, 750 x 525 at 1.5.
    text->setMinimumSize(int(500 * uiScale()), int(350 * uiScale()));
    button = new QPushButton(buttonText, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addStretch();
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    connect(button, &QPushButton::clicked, this, &QWidget::close);
}
