#include "gui/core/startup.h"

int main(int argc, char *argv[])
{
    return runLumetra(argc, argv);
}
