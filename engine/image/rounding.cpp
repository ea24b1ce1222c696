#include "engine/image/rounding.h"

int32_t roundInt(double x)
{
    if (x >= 0)
        return int32_t(x + 0.5);
    const int32_t k = int32_t(x - 1);
    return k + int32_t(x - k + 0.5);
}
