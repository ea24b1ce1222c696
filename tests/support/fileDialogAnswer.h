#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>

/// Answers an open file dialog with a path, as a user typing it would. selectFile() alone leaves
/// the name field untouched while that field has the focus, which it gets as soon as the window
/// system activates the dialog; on a busy machine that comes first and the accept then finds no
/// file and keeps the dialog open.
inline void answerFileDialog(QFileDialog *dialog, const QString &path)
{
    dialog->selectFile(path);
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
}
