#include "core/debugLog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    logMessage("%s: Lumetra %s\n", "main", "3.20");
    return 0;
}
