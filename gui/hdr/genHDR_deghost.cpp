/*
 * Creates the manual ghost removal dialog at the first switch-on and remembers the project, so
 * setProject may come before or after that.
 */
#include "gui/hdr/genHDR_deghost.h"

#include "gui/hdr/manualDeghost.h"

genHDR_deghost::genHDR_deghost(QWidget *parent) : QCheckBox(tr("Ghost removal"), parent)
{
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        // Switching off keeps the dialog, and switching on again reuses it.
        if (!on || dialog)
            return;
        dialog = new manualDeghost(this);
        dialog->project = dialogProject;
    });
}

genHDR_deghost::~genHDR_deghost()
{
    delete dialog;
    dialog = nullptr;
}

void genHDR_deghost::setProject(processingProject *project)
{
    dialogProject = project;
    if (dialog)
        dialog->project = project;
}
