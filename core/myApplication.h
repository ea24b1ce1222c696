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

  signals:
    /// A file handed to the running program by the shell (dropped on its icon).
    void addFileToOpen(QString path);

  protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *object, QEvent *e) override;
};
