/*
 * Gives each road step a fixed string literal, which callers must not free, and holds the
 * reporter's out-of-line destructor.
 */
#include "engine/road/roadReporter.h"

roadReporter::~roadReporter() = default;

const char *roadStepName(roadStep_t step)
{
    switch (step) {
    case roadStep_t::load:
        return "load";
    case roadStep_t::calibration:
        return "calibration";
    case roadStep_t::lens:
        return "lens correction";
    case roadStep_t::alignment:
        return "alignment";
    case roadStep_t::deghost:
        return "ghost maps";
    case roadStep_t::merge:
        return "merge";
    case roadStep_t::normalisation:
        return "normalise";
    case roadStep_t::toneMappingPreparation:
        return "local contrast";
    case roadStep_t::render:
        return "render";
    case roadStep_t::save:
        return "save";
    }
    // Reached only by a value cast from outside the enum; without a default label, compilers can
    // warn when a new step lacks its case.
    return "?";
}
