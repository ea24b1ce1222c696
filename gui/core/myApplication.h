#pragma once

#include <QApplication>

/// The program's application object: widens scroll bars while the pointer is over them
/// (property "scrollBarExpanded" for the style sheet) and turns the shell's file-open events into
/// addFileToOpen, or into start-up input photos while start-up is not complete.
class myApplication : public QApplication
{
    Q_OBJECT

  public:
    myApplication(int &argc, char **argv);

    /// Sets the scroll bar's "scrollBarExpanded" for an Enter (true), Leave or Hide (false) event and
    /// repolishes it; returns true when the property changed. Other objects and events: false.
    static bool updateScrollBarExpansion(QObject *object, QEvent::Type type);

    /// Before start-up is complete a file handed over by the shell joins the start-up photos
    /// (returns true); afterwards it is logged and left to the caller to announce (false).
    static bool queueStartupFile(const QString &path);

  signals:
    /// A file handed to the running program by the shell (dropped on its icon).
    void addFileToOpen(QString path);

  protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *object, QEvent *e) override;
};
