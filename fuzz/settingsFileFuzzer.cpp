// Fuzzes the settings (preset) file reader: XML parsing with its nesting limit, the version check,
// every element's ranges, curves and knee lists, in both of its modes.
#include "engine/tonemap/settingsFile.h"
#include "fuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "lmsx");
    tmSettings_t whole = defaultSettings();
    QString error;
    loadSettingsFile(input.path, true, &whole, true, applyLoadedSettings_t(), &error);
    // Panel mode keeps the target's own part and hands the record on.
    tmSettings_t panel = defaultSettings();
    int applied = 0;
    const int result = loadSettingsFile(
        input.path, false, &panel, false, [&applied](tmSettings_t *, bool) { ++applied; }, &error);
    if ((result == settingsFileLoaded) != (applied == 1))
        __builtin_trap(); // the panels hear of every load, and of nothing else
    return 0;
}
