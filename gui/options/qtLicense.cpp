/*
 * Hands the shared licence dialog its title, the text's resource path and the button label, then
 * focuses the text.
 */
#include "gui/options/qtLicense.h"

#include <QTextEdit>

qtLicense::qtLicense(QWidget *parent)
    : license(parent, tr("Qt License (LGPL)"), ":/resources/qt_license.txt", QStringLiteral("Ok"))
{
    text->setFocus();
}
