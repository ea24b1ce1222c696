#pragma once

#include "engine/core/settingsRecentPaths.h"

#include <QStringList>
#include <QWidget>

class LastPathMenu;
class QLineEdit;
class QPushButton;

/// Field for one file or folder path: a line edit and a browse button (optionally a "User presets"
/// button and a menu of recent paths). Validates what is typed or chosen, marks invalid input with
/// the dynamic property "error", records accepted paths and reports changes.
class pathEdit : public QWidget
{
    Q_OBJECT
  public:
    /// File kinds: which suffixes a file field accepts and which filter its file dialog offers.
    enum {
        kindAny = 0,
        kindSettings = 1,
        kindHdr = 2,
        kindPng = 3,
        kindRaw = 4,
        kindTiffFitsPgmRaw = 5,
        kindTiffFits = 6,
        kindTiff16 = 7
    };

    pathEdit(bool folderMode, bool mustExist, int kind, const QString &specialPath, bool required);

    /// The suffixes (lower case, without the dot) a field of the kind accepts; none: any.
    static QStringList suffixesOf(int kind);

    /// Sets and validates a path; false when it was refused (the text stays, marked as an error).
    bool setPath(const QString &path, bool dontCheck, bool silent);
    /// The checked path as an absolute native path, or "" when the check fails.
    QString validatedPath(bool dontCheck);
    /// Attaches a menu of the list's recent paths to the browse button; accepted paths are added to it.
    LastPathMenu *attachLastPathMenu(recentPathList_t *list, bool keepFileName);

    bool folderMode = false;
    bool mustExist = false;
    int kind = kindAny;
    bool required = false;
    QStringList suffixes;
    QLineEdit *lineEdit = nullptr;
    QPushButton *pbBrowse = nullptr;
    recentPathList_t *recentList = nullptr;
    QString fileFilter;
    QString pngFilter;
    QString tiffFitsFilter;
    QString tiffFitsPgmRawFilter;
    QString exrFilter;
    QString hdrFilter;
    QString tiff16Filter;
    QString tiff32Filter;
    QString settingsFilter;
    QString rawFilter;
    QString defaultFolder;
    QString specialPath;

  signals:
    void changed();

  public slots:
    bool validatePath(bool dontCheck = false, bool silent = false);
    void browse(bool useSpecial = false, const QString &startPath = QString());
    void browseSpecial();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setError(bool error);
    void menuPathSelected(const QStringList &list);
    bool keepFileName = false;
    bool checking = false;
};
