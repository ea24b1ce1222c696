#pragma once

#include "engine/tonemap/tmSettings.h"

#include <vector>

/// How one attribute of a settings file is stored.
enum class settingsFieldKind_t {
    number, ///< fixed-point decimal; present must be a finite number within low..high
    flag,   ///< the integer 0 or 1
    lutPath ///< a LUT path relative to the LUT folder; absent means none, one leaving the folder is refused
};

/// One attribute of a ".lmsx" file and the parameter it holds. The writer writes the rows in table
/// order (attributes of one element are consecutive rows), the reader reads the rows of each element it
/// meets, and the round-trip test sets every row. Knee points and curves have children and are
/// handled beside the table by settingsFile.cpp.
struct settingsFileField_t {
    const char *element;
    const char *attribute;
    settingsFieldKind_t kind;
    double tmParameterPart_t::*number = nullptr; ///< member of a number row
    bool tmParameterPart_t::*flag = nullptr;     ///< member of a flag row
    QString tmParameterPart_t::*text = nullptr;  ///< member of a lutPath row
    double low = 0.0;            ///< number rows: smallest value read, from the row's tmNumberSpecs entry
    double high = 0.0;           ///< number rows: largest value read, from the row's tmNumberSpecs entry
    int decimals = 0;            ///< number rows: digits after the point when written, from tmNumberSpecs
    int sinceVersion = 0;        ///< file version times ten from which the reader takes the row; 0 always
    bool manualClipping = false; ///< written and read only while autoClipping is off
};

/// Every attribute of a settings file, in the order the writer writes them.
const std::vector<settingsFileField_t> &settingsFileFields();
