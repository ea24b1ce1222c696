/*
 * Fills the camera and lens menus from the lens database and writes favourite marks to the
 * database and the settings. Both fill methods fetch the database through the callback, sort the
 * maker names and, for each maker, gather the matching records with their list position and icon;
 * addSubMenu turns these into a sub-menu. Triggering an entry emits that position through
 * cameraChosen or lensChosen. The positions are fixed when a menu is filled, so it has to be
 * filled again once the database lists change.
 */
#include "gui/lens/lensSelection.h"

#include "engine/platform/registrySettings.h"
#include "gui/core/tintedIcon.h"
#include "gui/ui/styledMessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QUrl>

#include <algorithm>

namespace
{

// Keeps the record's position in the database list beside its text, since sorting by text would
// lose it.
struct entry_t {
    QString text;
    int index;
};

// Adds a maker's entries sorted by text (plain code-unit order) as one sub-menu, or nothing when
// the maker kept no entry.
void addSubMenu(QMenu *menu, const QString &maker, std::vector<entry_t> &entries, const std::vector<QIcon> &icons,
                const std::function<void(int)> &chosen)
{
    if (entries.empty())
        return;
    // Positions are sorted instead of the entries because icons is a parallel vector: one position
    // finds both the text and its icon. Texts B, A give the order 1, 0.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].text < entries[b].text; });
    QMenu *sub = new QMenu(maker, menu);
    sub->setProperty("popup", true);
    for (size_t i : order) {
        const int index = entries[i].index;
        QAction *action = sub->addAction(icons[i], entries[i].text);
        // The click comes long after this loop has ended, so the callback and the index are
        // captured by copy.
        QObject::connect(action, &QAction::triggered, menu, [chosen, index] { chosen(index); });
    }
    menu->addMenu(sub);
}

QStringList sortedUnique(QStringList names)
{
    names.removeDuplicates();
    // Plain string comparison puts capitals before small letters, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

void storeFavouriteMark(const QString &group, const QString &key, bool favourite)
{
    const std::unique_ptr<QSettings> settings = openRegistryKey();
    const QString path = group + "/" + key;
    // A missing key means not favourite, so no false value is ever stored here.
    if (favourite)
        settings->setValue(path, true);
    else
        settings->remove(path);
}

} // namespace

lensSelection::lensSelection(std::function<lensfunDb *()> database, QObject *parent)
    : QObject(parent), database(std::move(database))
{
}

// The controls are borrowed and read again at each fill, so they must stay alive while they are
// set here.
void lensSelection::setFilterControls(QComboBox *text, QAbstractButton *compatible, QAbstractButton *favourites)
{
    filterText = text;
    compatibleOnly = compatible;
    favouriteOnly = favourites;
}

void lensSelection::fillCameraMenu(QMenu *menu)
{
    // Silences the menu's signals during the rebuild; the blocker ends this on the early return as
    // well.
    const QSignalBlocker blocker(menu);
    menu->clear();
    lensfunDb *db = database();
    if (!db)
        return;
    const bool onlyMarked = favouriteOnly && favouriteOnly->isChecked();
    QStringList makers;
    for (const lensfunCamera_t &camera : db->cameras)
        makers << camera.makerNormalized;
    const auto chosen = [this](int index) { emit cameraChosen(index); };
    for (const QString &maker : sortedUnique(makers)) {
        std::vector<entry_t> entries;
        std::vector<QIcon> icons;
        // Scans the whole list again for each maker so that i stays the database index that
        // cameraChosen reports.
        for (int i = 0; i < db->cameras.size(); ++i) {
            const lensfunCamera_t &camera = db->cameras.at(i);
            if (camera.makerNormalized != maker || (onlyMarked && !camera.favourite && !camera.user))
                continue;
            entries.push_back({camera.model, i});
            icons.push_back(entryIcon(camera.user, camera.favourite));
        }
        addSubMenu(menu, maker, entries, icons, chosen);
    }
}

void lensSelection::rememberFilterText()
{
    if (!filterText)
        return;
    const QString current = filterText->currentText();
    // The count test matters for an empty list: itemText(0) is then an empty string and would
    // equal an empty filter text.
    if (filterText->count() > 0 && filterText->itemText(0) == current)
        return;
    QStringList items;
    for (int i = 0; i < filterText->count(); ++i)
        items << filterText->itemText(i);
    // A history of a, b, c with b as the current text becomes b, a, c; a new text d gives d, a, b,
    // c.
    items.removeOne(current);
    items.prepend(current);
    // Clearing and refilling changes the current text for a moment, and listeners must not react
    // to that.
    const QSignalBlocker blocker(filterText);
    filterText->clear();
    filterText->addItems(items);
    filterText->setCurrentIndex(0);
}

void lensSelection::fillLensMenu(QMenu *menu, const lensfunCamera_t &camera, int *nFound, int *firstIndex)
{
    rememberFilterText();
    const QSignalBlocker blocker(menu);
    menu->clear();
    // Both results are set before the database is checked, so a caller reads 0 and -1 even when
    // there is none.
    if (nFound)
        *nFound = 0;
    if (firstIndex)
        *firstIndex = -1;
    lensfunDb *db = database();
    if (!db)
        return;
    // Counting forces the mount test on and skips the favourite and text filters, so the count
    // does not depend on the filter controls.
    const bool counting = nFound != nullptr;
    const bool onlyMarked = favouriteOnly && favouriteOnly->isChecked();
    const bool mountTest = counting || (compatibleOnly && compatibleOnly->isChecked());
    const QString text = filterText ? filterText->currentText().toLower() : QString();
    QStringList makers;
    for (const lensfunLens_t &lens : db->lenses)
        makers << lens.maker;
    const auto chosen = [this](int index) { emit lensChosen(index); };
    for (const QString &maker : sortedUnique(makers)) {
        std::vector<entry_t> entries;
        std::vector<QIcon> icons;
        for (int i = 0; i < db->lenses.size(); ++i) {
            const lensfunLens_t &lens = db->lenses.at(i);
            if (lens.maker != maker)
                continue;
            if (onlyMarked && !lens.favourite && !lens.user && !counting)
                continue;
            if (mountTest && !db->isLensCompatible(camera, lens))
                continue;
            // A match in either the maker or the model is enough. Both sides are lower-cased, so
            // "ACM" finds a lens of the maker "Acme".
            if (!counting && !text.isEmpty() && !lens.maker.toLower().contains(text) &&
                !lens.model.toLower().contains(text))
                continue;
            entries.push_back({lens.model, i});
            icons.push_back(entryIcon(lens.user, lens.favourite));
            if (nFound)
                ++*nFound;
            // Takes the first hit in maker order and then database order, which need not be the
            // top menu entry: models B at 4 and A at 7 give 4, while the menu lists A first.
            if (firstIndex && *firstIndex == -1)
                *firstIndex = i;
        }
        addSubMenu(menu, maker, entries, icons, chosen);
    }
}

void lensSelection::setCameraFavourite(lensfunCamera_t &camera, bool favourite)
{
    camera.favourite = favourite;
    if (lensfunDb *db = database()) {
        // The given camera may be a separate copy, so the database's record is found by id and
        // updated too. The search stops at the first match and relies on unique ids.
        for (lensfunCamera_t &record : db->cameras)
            if (record.id == camera.id) {
                record.favourite = favourite;
                break;
            }
    }
    storeFavouriteMark("LensFun/Favourite/Camera",
                       lensfunFavouriteKey(camera.makerNormalized, camera.model, camera.cropfactor), favourite);
}

void lensSelection::setLensFavourite(lensfunLens_t &lens, bool favourite)
{
    lens.favourite = favourite;
    if (lensfunDb *db = database()) {
        for (lensfunLens_t &record : db->lenses)
            if (record.id == lens.id) {
                record.favourite = favourite;
                break;
            }
    }
    // The settings key is built from maker, model and crop factor, not from the id used in the
    // loop above.
    storeFavouriteMark("LensFun/Favourite/Lens", lensfunFavouriteKey(lens.maker, lens.model, lens.cropfactor),
                       favourite);
}

QIcon lensSelection::entryIcon(bool user, bool favourite)
{
    const QColor grey(128, 128, 128, 255);
    if (user)
        return tintedIcon(":/resources/user.png", grey, 0);
    if (favourite)
        return tintedIcon(":/resources/star-filled.png", grey, 0);
    return QIcon();
}

QString lensSelection::buttonText(const QString &maker, const QString &model)
{
    // The match is case-sensitive. Maker "Acme Optics" with model "Acme 50mm" gives the model
    // alone, while "ABC" with "ABC 50mm" gives "ABC, ABC 50mm", as a three-letter word is not
    // tested.
    for (const QString &word : maker.split(' '))
        if (word.size() >= 4 && model.contains(word))
            return model;
    return maker + ", " + model;
}

QString lensSelection::cameraTooltip(const lensfunCamera_t &camera)
{
    // The text is rich text, so names are escaped to keep a "<" or "&" from being read as markup.
    // Passing the strings in one arg() call also keeps a "%2" inside a name from being replaced.
    return "<b><u>" + tr("Camera") + "</u></b><br>" +
           tr("<b>Maker:</b> %1<br><b>Model:</b> %2<br><b>Crop factor:</b> %3<br><b>Mount:</b> %4")
               .arg(camera.maker.toHtmlEscaped(), camera.model.toHtmlEscaped(),
                    QString::number(camera.cropfactor, 'g', 6), camera.mount.toHtmlEscaped());
}

QString lensSelection::lensTooltip(const lensfunLens_t &lens, const QString &cropText, const QString &focalText,
                                   const QString &mountsText)
{
    // The crop and focal texts are inserted as they are, so the caller must pass them ready for
    // HTML.
    return "<b><u>" + tr("Lens") + "</u></b><br>" +
           tr("<b>Maker:</b> %1<br><b>Model:</b> %2<br><b>Crop factor:</b> %3<br><b>Focal length:</b> %4 "
              "mm<br><b>Mounts:</b> %5")
               .arg(lens.maker.toHtmlEscaped(), lens.model.toHtmlEscaped(), cropText, focalText,
                    mountsText.toHtmlEscaped());
}

QString lensSelection::mountsText(const lensfunDb &db, const lensfunLens_t &lens)
{
    QStringList all;
    for (const QString &mount : lens.mounts) {
        all << mount;
        // Only the first known mount of that name, in any letter case, adds its compatible ones.
        // Mounts A and B, where A lists B and C, collect A, B, C, B and end as "A, B, C".
        for (const lensfunMount_t &known : db.mounts)
            if (known.name.compare(mount, Qt::CaseInsensitive) == 0) {
                all << known.compat;
                break;
            }
    }
    all.removeDuplicates();
    return all.join(", ");
}

bool lensSelection::openFolder(QWidget *parent, const QString &folder, const QString &detail)
{
    // The folder is tested first, so openUrl runs only for an existing one; a failure of either
    // leads to the same message.
    if (QDir(folder).exists() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    styledMessageBox box(parent, mbError,
                         tr("Unable to access: '%1'.").arg(QDir::toNativeSeparators(folder)) + "<br><br>" + detail,
                         mbOk);
    box.exec();
    return false;
}
