#include "platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <QApplication>
#include <gmock/gmock.h>

// The toolkit and system libraries keep some allocations until exit (platform plug-ins, screens,
// fonts). Only libraries from outside the project are named, so the project's own leaks still fail.
// Compiled in rather than passed by environment so that test discovery runs clean too.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n"
           "leak:libQt5Gui.so\n"
           "leak:libQt5Widgets.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libqoffscreen.so\n"
           // x265 3.5 as libheif 1.15 drives it keeps one parameter block per encoded picture.
           "leak:libx265.so\n"
           "leak:libqxcb.so\n"
           "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libgomp.so\n";
}

// Every test program runs with a QApplication on the offscreen platform and with the settings
// file in a private temporary folder, so no test touches the user's own settings.
int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    setRegistryFolder(scratchDir());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
