// Build step: writes every built-in colour profile into the folder given as the only argument,
// the "color profiles" folder beside the program, so that an installation never has to make them.
#include "engine/image/builtinProfiles.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "makeBuiltinProfiles");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder '%s'\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (const QString &name : builtinProfileFileNames()) {
        if (!writeBuiltinProfile(name, folder + "/" + name)) {
            std::fprintf(stderr, "cannot write '%s'\n", (folder + "/" + name).toLocal8Bit().constData());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
