/*
 * Builds a one-line row of two icon buttons and a label, and describes one LUT in it. The buttons
 * call slots of the lutSelectTool directly and leave the row's own text alone, so a new choice
 * shows here once showLut, or the slot setSelectedLut that forwards to it, is called with the new
 * name and title.
 */
#include "gui/tonemap/selectedLut.h"

#include "engine/core/filePaths.h"
#include "engine/tonemap/lutLibrary.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/tonemap/lutSelectTool.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

selectedLut::selectedLut(lutSelectTool *tool) : tool(tool)
{
    const double s = ::uiScale();
    const int h = int(30 * s);
    setFixedHeight(h);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor grey(128, 128, 128);

    openButton = new QPushButton(this);
    openButton->setIcon(tintedIcon(":/resources/open_lut_filled.png", grey, 0));
    openButton->setFixedWidth(int(33.6 * s));
    openButton->setIconSize(QSize(int(0.8 * h), int(0.8 * h)));
    openButton->setToolTip(tr("Open the 3d LUT browser"));
    clearButton = new QPushButton(this);
    clearButton->setIcon(tintedIcon(":/resources/delete.png", grey, 0));
    clearButton->setFixedWidth(int(33.6 * s));
    clearButton->setIconSize(QSize(int(0.7 * h), int(0.7 * h)));
    clearButton->setToolTip(tr("Clear"));
    // With a null tool the row is still built in full, but its buttons do nothing.
    if (tool) {
        connect(openButton, &QPushButton::clicked, tool, &lutSelectTool::toggleOpenLutSelector);
        connect(clearButton, &QPushButton::clicked, tool, &lutSelectTool::clearLut);
    }
    layout->addWidget(openButton);
    layout->addWidget(clearButton);
    layout->addSpacing(int(2 * s));
    nameLabel = new QLabel("-", this);
    // The Ignored policy keeps a long LUT path from widening the panel: the label takes whatever
    // width is left.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, nameLabel->sizePolicy().verticalPolicy());
    nameLabel->setStyleSheet(QString("QLabel { font-size: %1px}").arg(int(10 * s)));
    layout->addWidget(nameLabel);
}

void selectedLut::showLut(const QString &name, const QString &title)
{
    // The folder and the last suffix go, earlier dots stay: "film/warm.v2.cube" gives "warm.v2".
    baseName = name.isEmpty() ? QString() : QFileInfo(name).completeBaseName();
    nameLabel->setText(name + "<br>" + title);
    setToolTip(name.isEmpty() ? QString() : nativeAbsolutePath(lutImportFolder() + "/" + name));
}

void selectedLut::setSelectedLut(QString name, QString title)
{
    showLut(name, title);
}
