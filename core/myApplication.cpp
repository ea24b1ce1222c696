/*
 * Installs the application object as its own event filter, so Enter, Leave and Hide events of
 * scroll bars pass through one place, while file-open events arrive in event() and are signalled
 * or queued depending on startupComplete.
 */
#include "core/myApplication.h"

#include "core/commandLine.h"
#include "core/debugLog.h"

#include <QFileOpenEvent>
#include <QScrollBar>
#include <QStyle>

myApplication::myApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installEventFilter(this);
}

bool myApplication::event(QEvent *e)
{
    if (e->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent *>(e)->file();
        if (startupComplete) {
            logMessage("Image drop on icon: '%s'\n", path.toLocal8Bit().constData());
            emit addFileToOpen(path);
        } else {
            startupParams.inputPhotos.append(path);
            startupFilesQueued = true;
        }
        return true;
    }
    return QApplication::event(e);
}

bool myApplication::eventFilter(QObject *object, QEvent *e)
{
    const QEvent::Type type = e->type();
    if (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::Hide) {
        if (auto *bar = qobject_cast<QScrollBar *>(object)) {
            const bool expanded = type == QEvent::Enter;
            // Repolishing makes the style sheet look at the property again, and comparing first
            // limits that work to real changes. Hide counts as collapsed, so a bar hidden under
            // the pointer does not reappear wide.
            if (bar->property("scrollBarExpanded").toBool() != expanded) {
                bar->setProperty("scrollBarExpanded", expanded);
                bar->style()->unpolish(bar);
                bar->style()->polish(bar);
                bar->update();
            }
        }
    }
    return QApplication::eventFilter(object, e);
}
