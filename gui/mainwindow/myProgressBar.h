#pragma once

#include <QProgressBar>

/// The progress bar of the status bar: it asks for all free width.
class myProgressBar : public QProgressBar
{
    Q_OBJECT
  public:
    using QProgressBar::QProgressBar;
    QSize sizeHint() const override;
};
