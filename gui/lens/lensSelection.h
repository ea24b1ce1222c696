#pragma once

#include "engine/lens/lensfunDb.h"

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QIcon;
class QMenu;
class QWidget;

/// The camera and lens menus of the lens-correction dialog, their filters and texts, and the
/// favourite marks: menus of one sub-menu per maker, sorted, offering the database's records by the
/// filter dialog's state. Choosing an entry emits cameraChosen or lensChosen with the record's
/// index; the dialog's selection slots receive them.
class lensSelection : public QObject
{
    Q_OBJECT
  public:
    /// database: the project's lens database, read at every call (it is rebuilt by a reload).
    explicit lensSelection(std::function<lensfunDb *()> database, QObject *parent = nullptr);

    /// The filter dialog's controls: the filter text with its history, "Only compatible with the
    /// camera" and "Only favourite and user". Null controls filter nothing.
    void setFilterControls(QComboBox *filterText, QAbstractButton *compatibleOnly, QAbstractButton *favouriteOnly);

    /// Rebuilds the camera menu: one sub-menu per normalised maker (sorted case-sensitively), its
    /// models sorted; "Only favourite and user" hides the other cameras, and a maker left without
    /// entries has no sub-menu.
    void fillCameraMenu(QMenu *menu);
    /// Rebuilds the lens menu for the camera under the filter text, the mount test and the
    /// favourite filter. With nFound every lens that fits the camera is listed whatever the filters,
    /// counted in nFound, and firstIndex receives the first one listed (-1 without one).
    void fillLensMenu(QMenu *menu, const lensfunCamera_t &camera, int *nFound = nullptr, int *firstIndex = nullptr);
    /// Moves the current filter text to the front of the history (once).
    void rememberFilterText();

    /// Marks or unmarks a camera as favourite: in the record, in the database's record of the same
    /// id, and in the settings (the key is removed when unmarked).
    void setCameraFavourite(lensfunCamera_t &camera, bool favourite);
    void setLensFavourite(lensfunLens_t &lens, bool favourite);

    /// The user icon for a user entry, else the star for a favourite, else none.
    static QIcon entryIcon(bool user, bool favourite);
    /// The model alone when it already names the maker (a maker word of four characters or more),
    /// else "maker, model".
    static QString buttonText(const QString &maker, const QString &model);
    static QString cameraTooltip(const lensfunCamera_t &camera);
    static QString lensTooltip(const lensfunLens_t &lens, const QString &cropText, const QString &focalText,
                               const QString &mountsText);
    /// The lens's mounts each followed by the compatible mounts the database lists for it, without
    /// duplicates, joined with ", ".
    static QString mountsText(const lensfunDb &db, const lensfunLens_t &lens);

    /// Opens a folder in the desktop's file manager. A folder that does not exist is reported
    /// rather than handed to the desktop, which would claim success; false with the message shown
    /// over parent. detail: the second paragraph of the message.
    static bool openFolder(QWidget *parent, const QString &folder, const QString &detail);

  signals:
    /// A camera menu entry was chosen: the index in the database's cameras.
    void cameraChosen(int index);
    /// A lens menu entry was chosen: the index in the database's lenses.
    void lensChosen(int index);

  private:
    std::function<lensfunDb *()> database;
    QComboBox *filterText = nullptr;
    QAbstractButton *compatibleOnly = nullptr;
    QAbstractButton *favouriteOnly = nullptr;
};
