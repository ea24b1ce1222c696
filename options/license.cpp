/*
 * Builds a modal window that shows a bundled licence text read-only above a close button, with the
 * text's minimum size following the interface scale.
 */
#include "options/license.h"

#include "core/skin.h"
#include "options/licenseText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

license::license(QWidget *parent) : styledDialog(parent, false, false, true, false, true)
{
    setModal(true);
    setTitle(tr("Lumetra - LICENSE AGREEMENT"));
    text = new QTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(readLicenseText(":/resources/Lumetra3_license.txt"));
    text->setMinimumSize(int(500 * uiScale()), int(350 * uiScale()));
    button = new QPushButton(tr("Close"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addStretch();
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(button);
    layout->addLayout(row);
    connect(button, &QPushButton::clicked, this, &QWidget::close);
    // Starting focus on the button lets the space bar close the window without a mouse click.
    button->setFocus();
}
