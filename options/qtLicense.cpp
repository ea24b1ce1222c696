/*
 * Shows the Qt licence in a modal window with a read-only text and one button that closes it; the
 * text comes from the program's resources.
 */
#include "options/qtLicense.h"

#include "core/skin.h"
#include "options/licenseText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

qtLicense::qtLicense(QWidget *parent) : styledDialog(parent, false, false, true, false, true)
{
    setModal(true);
    setTitle(tr("Qt License (LGPL)"));
    text = new QTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(readLicenseText(":/resources/qt_license.txt"));
    text->setMinimumSize(int(500 * uiScale()), int(350 * uiScale()));
    button = new QPushButton(QStringLiteral("Ok"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addStretch();
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    connect(button, &QPushButton::clicked, this, &QWidget::close);
    // Focus starts in the text, not on the button, so the arrow and page keys scroll the licence
    // right away.
    text->setFocus();
}
