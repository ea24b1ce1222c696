/*
 * Accepts a block time and ignores it, whatever the value.
 */
#include "engine/platform/openMpBlockTime.h"

void setOpenMpBlockTime(int milliseconds)
{
    (void)milliseconds;
}
