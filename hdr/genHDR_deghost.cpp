/*
 * Creates the dialog along with the check box and deletes it before the base destructor runs.
 */
#include "hdr/genHDR_deghost.h"

#include "hdr/manualDeghost.h"

genHDR_deghost::genHDR_deghost(QWidget *parent) : QCheckBox(tr("Ghost removal"), parent)
{
    dialog = new manualDeghost(this);
}

genHDR_deghost::~genHDR_deghost()
{
    delete dialog;
    dialog = nullptr;
}
