#include "hdr/genHDR_deghost.h"

genHDR_deghost::genHDR_deghost(QWidget *parent) : QCheckBox(tr("Ghost removal"), parent) {}
