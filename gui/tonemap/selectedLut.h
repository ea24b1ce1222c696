#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class lutSelectTool;

/// The LUT panel's row for the current layer's LUT: a button that opens the browser, a clear
/// button, and the LUT's path and title.
class selectedLut : public QFrame
{
    Q_OBJECT

  public:
    explicit selectedLut(lutSelectTool *tool);

    lutSelectTool *tool = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *clearButton = nullptr;
    QLabel *nameLabel = nullptr;
    QString baseName; ///< the shown LUT's file name without its last suffix

    /// Shows a LUT's relative path with its title; the tooltip is its full path ("" for none).
    void showLut(const QString &name, const QString &title);

  signals:
    void lutChanged();

  public slots:
    void setSelectedLut(QString name, QString title);
};
