#pragma once

#include <QMetaType>
#include <QString>

/// A warning or error of a message box, as the main window's status list receives it
/// (passed by value through signals).
struct dialogMessage_t {
    QString id;       ///< the box's id (a braced GUID), empty for a box without one
    int type = 0;     ///< 0 plain, 1 information, 2 warning, 3 error, 4 confirmation
    QString text;     ///< the box's text with "<br>" and line feeds turned into blanks
    bool show = true; ///< false when the box was suppressed or "Don't show again" was ticked
};

Q_DECLARE_METATYPE(dialogMessage_t)
