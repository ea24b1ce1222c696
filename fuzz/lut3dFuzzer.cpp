// Fuzzes the 3D LUT reader (".cube": the table, its domain, a 1D shaper before it) and look-ups in
// what it read, inside and outside the domain.
#include "engine/tonemap/lut3d.h"
#include "fuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "cube");
    lutData_t lut;
    QString title, error;
    lutFault_t fault = lutFaultNone;
    const bool read = read3DLUTFile(input.path, &lut, &title, &error, &fault);
    if (read != (fault == lutFaultNone) || read != lut.lutUsable || (!read && error.isEmpty()))
        __builtin_trap(); // a read gives a usable table, a refusal its reason, never both
    if (read) {
        if (lut.lutSize < minLutSize || lut.lutSize > maxLutSize || lut.lutLoadedSize != lut.lutSize)
            __builtin_trap();
        const double colours[][3] = {{0, 0, 0}, {1, 1, 1}, {0.25, 0.5, 0.75}, {-1, 2, 0.5}, {1e30, -1e30, 0.999}};
        for (const auto &in : colours) {
            double out[3];
            sample3DLUT(lut, in, out);
        }
    }
    release3DLUT(&lut);
    return 0;
}
