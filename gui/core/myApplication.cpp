/*
 * Handles events on two paths. The constructor makes the object a filter on itself, which in Qt
 * shows it the events of the main thread's objects before they are delivered, and
 * updateScrollBarExpansion picks out those of scroll bars. File-open events are taken in event()
 * instead, where queueStartupFile decides between the start-up list and the signal.
 */
#include "gui/core/myApplication.h"

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"

#include <QFileOpenEvent>
#include <QScrollBar>
#include <QStyle>

myApplication::myApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installEventFilter(this);
}

bool myApplication::queueStartupFile(const QString &path)
{
    if (startupComplete) {
        logMessage("Image drop on icon: '%s'\n", path.toLocal8Bit().constData());
        return false;
    }
    startupParams.inputPhotos.append(path);
    startupFilesQueued = true;
    return true;
}

bool myApplication::updateScrollBarExpansion(QObject *object, QEvent::Type type)
{
    // The cheap test on the type comes before the cast because this runs for each filtered event.
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::Hide)
        return false;
    auto *bar = qobject_cast<QScrollBar *>(object);
    if (!bar)
        return false;
    const bool expanded = type == QEvent::Enter;
    // A property never set reads as false, so Leave or Hide on a bar that was never entered costs
    // no repolish.
    if (bar->property("scrollBarExpanded").toBool() == expanded)
        return false;
    bar->setProperty("scrollBarExpanded", expanded);
    // The style sheet selects on the property, so the bar's style must look at it again.
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
    return true;
}

bool myApplication::event(QEvent *e)
{
    if (e->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent *>(e)->file();
        if (!queueStartupFile(path))
            emit addFileToOpen(path);
        return true;
    }
    return QApplication::event(e);
}

bool myApplication::eventFilter(QObject *object, QEvent *e)
{
    // The result is dropped on purpose: returning true from the filter would keep the event from
    // the scroll bar.
    updateScrollBarExpansion(object, e->type());
    return QApplication::eventFilter(object, e);
}
