/*
 * Answers both apartment calls without keeping state, so their order and pairing have no effect.
 */
#include "engine/platform/comApartment.h"

bool initializeComApartment()
{
    return true;
}

void uninitializeComApartment() {}
