#pragma once

#include <QMetaType>
#include <QString>

/// Button flags of a message box, or-ed together; exec() returns the pressed one.
enum messageBoxButton { mbOk = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
/// Types of a message box.
enum messageBoxType { mbPlain = 0, mbInformation = 1, mbWarning = 2, mbError = 3, mbConfirmation = 4 };

/// A warning or error of a message box, as the main window's status list receives it
/// (passed by value through signals).
struct dialogMessage_t {
    QString id;       ///< the box's id (a braced GUID), empty for a box without one
    int type = 0;     ///< 0 plain, 1 information, 2 warning, 3 error, 4 confirmation
    QString text;     ///< the box's text with "<br>" and line feeds turned into blanks
    bool show = true; ///< false when the box was suppressed or "Don't show again" was ticked
};

Q_DECLARE_METATYPE(dialogMessage_t)
