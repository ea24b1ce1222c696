/*
 * Tests how the camera and lens menus are built from a Lensfun database and how a choice in them
 * is turned back into a record. Small XML databases are written to scratch folders and loaded, the
 * filter controls are set, a menu is filled, and its entries are compared as text or triggered so
 * that the emitted index can be checked. Later tests drive the same selection through the lens
 * correction dialog, calling its slots or clicking its star. Favourites are kept in the registry
 * settings, which outlive a test, so both fixtures clear them before loading and again at the end.
 */
#include "gui/lens/lensSelection.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "gui/lens/filterOptions.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/myComboBox_returnAccept.h"
#include "gui/lens/myTextSizeQPushButton.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/hdr/hdrDialogFixture.h"
#include "tests/support/testSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{

// Makers and models out of order, one maker in lower case (sorted after the capitals), a user
// camera, one lens for another mount and one whose mount differs only in letter case.
const char *databaseText = R"XML(<lensdatabase version="2">
    <mount><name>Canon EF</name><compat>Canon EF-S</compat></mount>
    <camera><maker>Sony</maker><model>SLT-A58</model><mount>Sony A</mount><cropfactor>1.5</cropfactor></camera>
    <camera><maker>Canon</maker><model>EOS 5D Mark II</model><mount>Canon EF</mount><cropfactor>1</cropfactor></camera>
    <camera><maker>Canon</maker><model>EOS 40D</model><mount>Canon EF</mount><cropfactor>1.6</cropfactor></camera>
    <camera><maker>canon</maker><model>Odd/Name</model><mount>Canon EF</mount><cropfactor>1</cropfactor></camera>
    <lens><maker>Sigma</maker><model>10-20mm</model><mount>Canon EF</mount></lens>
    <lens><maker>Canon</maker><model>EF 50mm f/1.8</model><mount>Canon EF</mount></lens>
    <lens><maker>Canon</maker><model>EF-S 18-55mm</model><mount>canon ef-s</mount></lens>
    <lens><maker>Canon</maker><model>EF 24-70mm</model><mount>Canon EF</mount></lens>
    <lens><maker>Minolta</maker><model>AF 50mm</model><mount>Sony A</mount></lens>
</lensdatabase>
)XML";

// Read from the second folder given to the database, so its records count as the user's: the menus
// mark them with an icon and keep them under favourites-only without a stored mark. No other
// record has the mount Zeta, so the lens drops out when only lenses for a Canon camera are asked
// for.
const char *userText = R"XML(<lensdatabase version="2">
    <camera><maker>Zeta</maker><model>Z1</model><mount>Zeta</mount></camera>
    <lens><maker>Zeta</maker><model>Zoom</model><mount>Zeta</mount></lens>
</lensdatabase>
)XML";

// The menu as text: "maker: model, model; maker: ..." (icons as "*" for a star or user mark).
QString menuText(QMenu *menu)
{
    // Top-level actions must carry a sub-menu, because its actions are read without a check. A
    // menu with no makers gives an empty string, which the case without a camera expects.
    QStringList subs;
    for (QAction *a : menu->actions()) {
        QStringList models;
        for (QAction *m : a->menu()->actions())
            models << m->text() + (m->icon().isNull() ? "" : "*");
        subs << a->text() + ": " + models.join(", ");
    }
    return subs.join("; ");
}

// Holds one selection over a system folder and a user folder, with real filter widgets that are
// never shown. Camera and lens choices go into the same list, so a test has to know which menu it
// triggered before it compares the index.
class selectionFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const QString root = scratchDir();
        writeFile(root + "/db/db.xml", databaseText);
        writeFile(root + "/user/mine.xml", userText);
        // Has to come before the load, because loading sets the favourite flags from the stored
        // keys. A mark left behind by an earlier run would add stars to the expected menus.
        clearFavourites();
        db.reset(new lensfunDb(root + "/db", root + "/user"));
        db->loadDatabase();
        // The selection gets the database through a callback that reads the pointer when it is
        // called, not through a stored copy.
        selection.reset(new lensSelection([this] { return db.get(); }));
        selection->setFilterControls(&filter, &compatible, &favourites);
        // Only an editable combo box takes a text that is not among its items, and the filter
        // tests type such texts with setCurrentText.
        filter.setEditable(true);
        // The blank entry is part of the history from the start; the history test expects it to
        // stay last, behind the typed texts.
        filter.addItem("");
        QObject::connect(selection.get(), &lensSelection::cameraChosen, [this](int i) { chosen << i; });
        QObject::connect(selection.get(), &lensSelection::lensChosen, [this](int i) { chosen << i; });
    }
    void TearDown() override { clearFavourites(); }
    static void clearFavourites() { openRegistryKey()->remove("LensFun/Favourite"); }
    static void writeFile(const QString &path, const char *text)
    {
        // Makes the parent folder first, since opening a file for writing does not create it.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed ASSERT returns from this helper only. SetUp would go on, and the failure would
        // show up again as missing records.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Looks the index up by model so that the tests do not depend on the order in which the two
    // folders are loaded. It returns the first match, or -1, and callers that index with the
    // result need a model that exists.
    int cameraIndex(const QString &model) const
    {
        for (int i = 0; i < db->cameras.size(); ++i)
            if (db->cameras[i].model == model)
                return i;
        return -1;
    }
    int lensIndex(const QString &model) const
    {
        for (int i = 0; i < db->lenses.size(); ++i)
            if (db->lenses[i].model == model)
                return i;
        return -1;
    }

    // Members are destroyed in reverse order, so the selection goes before the database that its
    // callback returns.
    std::unique_ptr<lensfunDb> db;
    std::unique_ptr<lensSelection> selection;
    QComboBox filter;
    QCheckBox compatible, favourites;
    QMenu menu;
    QList<int> chosen;
};

} // namespace

// The order is by character code and keeps letter case: "canon" is a maker apart from "Canon" and
// comes after "Zeta", because a lower-case c has a higher code than Z. EOS 40D comes before EOS 5D
// Mark II, although the XML lists it later, because 4 sorts before 5.
TEST_F(selectionFixture, CameraMenuSortedByMakerAndModel)
{
    selection->fillCameraMenu(&menu);
    EXPECT_EQ(menuText(&menu), "Canon: EOS 40D, EOS 5D Mark II; Sony: SLT-A58; Zeta: Z1*; canon: Odd/Name");

    // An entry stands for its own record, whatever the sort did.
    menu.actions().at(0)->menu()->actions().at(1)->trigger();
    EXPECT_EQ(chosen, QList<int>{cameraIndex("EOS 5D Mark II")});

    // Favourites only: the user camera and the marked one; makers left empty have no sub-menu.
    lensfunCamera_t sony = db->cameras[cameraIndex("SLT-A58")];
    selection->setCameraFavourite(sony, true);
    favourites.setChecked(true);
    // The same menu is filled a second time. The expected text has no makers from the first fill,
    // so filling replaces the old entries instead of adding to them.
    selection->fillCameraMenu(&menu);
    EXPECT_EQ(menuText(&menu), "Sony: SLT-A58*; Zeta: Z1*");
}

TEST_F(selectionFixture, LensMenuFilters)
{
    const lensfunCamera_t eos = db->cameras[cameraIndex("EOS 40D")];
    // Each case sets the three controls and gives the whole menu as text. The filter text is
    // matched as one piece, ignoring case: "ef 5" is found in "EF 50mm f/1.8", but not in "EF-S
    // 18-55mm", which has "EF" and a 5 only apart, nor in Minolta's "AF 50mm". Within Canon, "EF
    // 24-70mm" and "EF 50mm" precede "EF-S" because a space sorts before a hyphen.
    const struct {
        const char *name;
        const char *text;
        bool compatibleOnly, favouritesOnly;
        const lensfunCamera_t camera;
        const char *menu;
    } cases[] = {
        {"no filter", "", false, false, eos,
         "Canon: EF 24-70mm, EF 50mm f/1.8, EF-S 18-55mm; Minolta: AF 50mm; Sigma: 10-20mm; Zeta: Zoom*"},
        {"text in other case matches maker or model", "ef 5", false, false, eos, "Canon: EF 50mm f/1.8"},
        {"text matches the maker", "SIG", false, false, eos, "Sigma: 10-20mm"},
        // The EF-S lens lists its mount in lower case: it fits through the known mount's compatible list.
        {"compatible with the camera", "", true, false, eos,
         "Canon: EF 24-70mm, EF 50mm f/1.8, EF-S 18-55mm; Sigma: 10-20mm"},
        {"no camera chosen: nothing fits", "", true, false, lensfunCamera_t(), ""},
        {"favourites and user only", "", false, true, eos, "Zeta: Zoom*"},
    };
    for (const auto &c : cases) {
        // The controls have to be set before the fill, which reads their state; changing them does
        // not alter a menu that is already filled.
        filter.setCurrentText(c.text);
        compatible.setChecked(c.compatibleOnly);
        favourites.setChecked(c.favouritesOnly);
        selection->fillLensMenu(&menu, c.camera);
        EXPECT_EQ(menuText(&menu), c.menu) << c.name;
    }

    // Counting lists every lens that fits the camera whatever the filters; the first one found
    // is the first of the first maker in sorted order, in database order.
    filter.setCurrentText("sigma");
    favourites.setChecked(true);
    compatible.setChecked(false);
    // Starts at a value that is neither a count nor an index nor the usual -1, so an output that
    // was never written would fail the checks.
    int found = -5, first = -5;
    selection->fillLensMenu(&menu, eos, &found, &first);
    // The four are the three Canon lenses and Sigma 10-20mm. Minolta and Zeta stay out although
    // the compatible box is unchecked, since counting applies the mount test by itself.
    EXPECT_EQ(found, 4);
    // Differs from the first menu entry: the menu sorts EF 24-70mm to the top of Canon, while the
    // XML lists EF 50mm f/1.8 first.
    EXPECT_EQ(first, lensIndex("EF 50mm f/1.8"));
    // Position 1 is Sigma only because the menu, like the count, ignored the filters and still has
    // Canon at position 0. Had the text "sigma" been applied, there would be a single maker.
    menu.actions().at(1)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(chosen, QList<int>{lensIndex("10-20mm")});
}

// The history goes from "sigma" to "ef, sigma" and then back to "sigma, ef", since a repeated text
// is moved to the front instead of being added again. The fourth fill uses the text already in
// front and changes nothing.
TEST_F(selectionFixture, FilterTextHistoryKeepsOneCopyInFront)
{
    for (const char *text : {"sigma", "ef", "sigma", "sigma"}) {
        filter.setCurrentText(text);
        // A default camera is enough here, because the text is remembered whichever lenses the
        // fill lists.
        selection->fillLensMenu(&menu, lensfunCamera_t());
    }
    QStringList items;
    for (int i = 0; i < filter.count(); ++i)
        items << filter.itemText(i);
    EXPECT_EQ(items, (QStringList{"sigma", "ef", ""}));
    // Moving items about in a combo box can change its current text, so the typed filter has to be
    // still in place after the fill.
    EXPECT_EQ(filter.currentText(), "sigma");
}

// Lensfun calibrates some lenses on several bodies under one name: each record is an entry of its
// own, counted, and each entry chooses its own record; a user entry of the same name is one more.
TEST(lensSelectionTest, LensCalibratedOnSeveralBodiesIsAnEntryPerRecord)
{
    const QString root = scratchDir() + "/twins";
    // The lambda returns nothing, which ASSERT_TRUE needs of the function it is used in.
    const auto write = [](const QString &path, const char *text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The two EF 50mm records differ only in crop factor, 1.6 before 1, so picking the record
    // closest to a full-frame body would give index 1 rather than 0.
    write(root + "/db/db.xml", R"XML(<lensdatabase version="2">
    <camera><maker>Canon</maker><model>EOS 5D</model><mount>Canon EF</mount><cropfactor>1</cropfactor></camera>
    <camera><maker>Canon</maker><model>EOS 40D</model><mount>Canon EF</mount><cropfactor>1.6</cropfactor></camera>
    <lens><maker>Canon</maker><model>EF 50mm</model><mount>Canon EF</mount><cropfactor>1.6</cropfactor></lens>
    <lens><maker>Canon</maker><model>EF 50mm</model><mount>Canon EF</mount><cropfactor>1</cropfactor></lens>
    <lens><maker>Canon</maker><model>EF 85mm</model><mount>Canon EF</mount><cropfactor>1</cropfactor></lens>
</lensdatabase>
)XML");
    write(root + "/user/mine.xml", R"XML(<lensdatabase version="2">
    <lens><maker>Canon</maker><model>EF 50mm</model><mount>Canon EF</mount><cropfactor>1</cropfactor></lens>
</lensdatabase>
)XML");
    lensfunDb db(root + "/db", root + "/user");
    ASSERT_TRUE(db.loadDatabase());
    // Three lenses from the database folder and one from the user folder: records of equal maker
    // and model are not merged on loading. The checks below index the list and rely on this.
    ASSERT_EQ(db.lenses.size(), 4);
    lensSelection selection([&db] { return &db; });
    QComboBox filter;
    filter.setEditable(true);
    filter.addItem("");
    QCheckBox compatible, favourites;
    compatible.setChecked(true);
    selection.setFilterControls(&filter, &compatible, &favourites);
    QList<int> chosen;
    QObject::connect(&selection, &lensSelection::lensChosen, [&chosen](int i) { chosen << i; });

    // The camera's crop factor does not pick among the records: the first record in database order
    // is the first match for either body.
    for (int camera : {0, 1}) {
        SCOPED_TRACE(db.cameras[camera].model.toStdString());
        QMenu menu;
        // Started at values that the checks below would reject, 0 for a count of 4 and -1 for
        // index 0, so both outputs have to be written.
        int found = 0, first = -1;
        selection.fillLensMenu(&menu, db.cameras[camera], &found, &first);
        EXPECT_EQ(found, 4) << "both database records of EF 50mm, the user's, and EF 85mm";
        EXPECT_EQ(first, 0);
        // Filled again without the outputs, so this time the menu goes through the filter
        // controls. With the compatible box checked, the four lenses remain because they share the
        // mount of both bodies.
        selection.fillLensMenu(&menu, db.cameras[camera]);
        ASSERT_EQ(menu.actions().size(), 1);
        QStringList models;
        for (QAction *a : menu.actions().at(0)->menu()->actions())
            models << a->text();
        EXPECT_EQ(models.join(", ").toStdString(), "EF 50mm, EF 50mm, EF 50mm, EF 85mm");
        // The list collects choices over both rounds of the loop, so the three from the first
        // camera must go before the second is checked.
        chosen.clear();
        for (QAction *a : menu.actions().at(0)->menu()->actions())
            if (a->text() == "EF 50mm")
                a->trigger();
        std::sort(chosen.begin(), chosen.end());
        // Stops the test here when the number is wrong, because the loop below reads positions 0
        // to 2.
        ASSERT_EQ(chosen.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(db.lenses[chosen[i]].model, "EF 50mm") << i;
        // Three entries that all chose the same record would pass the name check above, but would
        // leave a set of size 1 here.
        EXPECT_EQ(QSet<int>(chosen.begin(), chosen.end()).size(), 3) << "each entry stands for its own record";
    }
}

// The key is built from maker, model and crop factor, joined by bars. The slash in "Odd/Name"
// becomes a hyphen because settings keys use the slash to separate groups. The lens has no crop
// factor in the XML, and its key ends in 1, the default.
TEST_F(selectionFixture, FavouriteKeysWrittenAndRemoved)
{
    lensfunCamera_t odd = db->cameras[cameraIndex("Odd/Name")];
    lensfunLens_t lens = db->lenses[lensIndex("EF-S 18-55mm")];
    selection->setCameraFavourite(odd, true);
    selection->setLensFavourite(lens, true);
    const auto stored = [](const QString &key) { return openRegistryKey()->value(key); };
    EXPECT_EQ(stored("LensFun/Favourite/Camera/canon|Odd-Name|1"), QVariant(true));
    EXPECT_EQ(stored("LensFun/Favourite/Lens/Canon|EF-S 18-55mm|1"), QVariant(true));
    // The mark has to reach both the copy passed in and the record in the database; a menu filled
    // from the database would otherwise show the old state.
    EXPECT_TRUE(odd.favourite);
    EXPECT_TRUE(db->cameras[cameraIndex("Odd/Name")].favourite);

    // A reload reads the marks back (and numbers the records anew, so they are taken again).
    db->loadDatabase();
    odd = db->cameras[cameraIndex("Odd/Name")];
    lens = db->lenses[lensIndex("EF-S 18-55mm")];
    EXPECT_TRUE(odd.favourite);
    EXPECT_TRUE(lens.favourite);

    selection->setCameraFavourite(odd, false);
    selection->setLensFavourite(lens, false);
    // Checks for the key itself, not its value: taking a mark off deletes the entry rather than
    // storing false.
    EXPECT_FALSE(openRegistryKey()->contains("LensFun/Favourite/Camera/canon|Odd-Name|1"));
    EXPECT_FALSE(openRegistryKey()->contains("LensFun/Favourite/Lens/Canon|EF-S 18-55mm|1"));
    EXPECT_FALSE(db->lenses[lensIndex("EF-S 18-55mm")].favourite);
}

// The model stands alone on the button when it already contains a word of the maker; otherwise the
// maker and a comma go in front. One word is enough, so "Konica Minolta" is left off "DiMAGE
// Minolta Z3". The comparison keeps letter case, which is why "canon thing" still gets its maker.
TEST(lensSelectionTest, ButtonAndMountTexts)
{
    const struct {
        const char *maker, *model, *text;
    } cases[] = {
        {"Canon", "Canon EOS 5D Mark II", "Canon EOS 5D Mark II"},
        {"Canon", "EOS 40D", "Canon, EOS 40D"},
        {"Sony", "SLT-A58", "Sony, SLT-A58"},
        {"Konica Minolta", "DiMAGE Minolta Z3", "DiMAGE Minolta Z3"},
        {"LG", "LG G4", "LG, LG G4"}, // maker words under four characters do not count
        {"Canon", "canon thing", "Canon, canon thing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lensSelection::buttonText(c.maker, c.model), c.text) << c.model;

    // Nothing is loaded here. The mounts are put in by hand, since mountsText works on the
    // database and lens it is given.
    lensfunDb db{QString(), QString()};
    lensfunMount_t ef, generic;
    ef.name = "Canon EF";
    ef.compat = QStringList{"Canon EF-S", "Generic"};
    generic.name = "Generic";
    db.mounts = {ef, generic};
    lensfunLens_t lens;
    lens.mounts = QStringList{"canon ef", "Generic", "Canon EF-S"};
    // The lens's own spelling "canon ef" is kept although the known mount is written "Canon EF".
    // Canon EF-S and Generic appear both in the lens's list and in that mount's compatible list,
    // yet are named once, in the order of the compatible list.
    EXPECT_EQ(lensSelection::mountsText(db, lens), "canon ef, Canon EF-S, Generic");
}

TEST(lensSelectionTest, MissingFolderIsReportedNotOpened)
{
    const QString folder = scratchDir() + "/lensfun-user";
    QString shown;
    QTimer timer;
    // The message box is modal and holds openFolder until it is closed, so a timer running in the
    // box's event loop has to press its button. Ticks that come before the box is visible do
    // nothing, and the next one tries again.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<styledMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            // The text is copied before the click, because the box may no longer exist once
            // openFolder has returned.
            shown = box->text;
            box->pbOk->click();
        }
    });
    // Must be started before the call below, which does not return while the box is open.
    timer.start(5);
    EXPECT_FALSE(lensSelection::openFolder(nullptr, folder, "Folder does not exist?"));
    EXPECT_EQ(shown, "Unable to access: '" + folder + "'.<br><br>Folder does not exist?");
}

// The selection behind the dialog's own controls, on a small database: a compact camera whose
// lenses the filters would hide, an interchangeable-lens camera, a lens calibrated at one focal
// length and two apertures, and the generic records.
namespace
{

const char *genericText = R"XML(<lensdatabase version="2">
    <mount><name>Generic</name></mount>
    <camera><maker>Generic</maker><model>Crop-factor 1.0 (Full Frame)</model><mount>Generic</mount><cropfactor>1</cropfactor></camera>
    <lens><maker>Generic</maker><model>Rectilinear 10-1000mm f/1.0</model><mount>Generic</mount><cropfactor>1</cropfactor></lens>
</lensdatabase>
)XML";

// A mount name that begins with a lower-case letter is Lensfun's convention for a camera with a
// fixed lens. Alpha is listed after Canon but sorts before it, so the test can tell sorted order
// from file order.
const char *compactText = R"XML(<lensdatabase version="2">
    <camera><maker>Canon</maker><model>PowerShot G2</model><mount>canonG2</mount><cropfactor>4.8</cropfactor></camera>
    <lens><maker>Canon</maker><model>PowerShot G2 and compatibles</model><mount>canonG2</mount><cropfactor>4.8</cropfactor></lens>
    <lens><maker>Alpha</maker><model>Converter</model><mount>canonG2</mount><cropfactor>4.8</cropfactor></lens>
</lensdatabase>
)XML";

// Calibrated at the single focal length 35 and at apertures 2 and 8, which decides which sliders
// the dialog enables and over what range.
const char *slrText = R"XML(<lensdatabase version="2">
    <camera><maker>Canon</maker><model>EOS 40D</model><mount>Canon EF</mount><cropfactor>1.6</cropfactor></camera>
    <lens><maker>Canon</maker><model>EF 35mm f/2</model><mount>Canon EF</mount><cropfactor>1.6</cropfactor>
        <calibration>
            <distortion model="ptlens" focal="35" a="0.01" b="-0.02" c="0.005"/>
            <vignetting model="pa" focal="35" aperture="2" distance="10" k1="-0.5" k2="0.1" k3="0"/>
            <vignetting model="pa" focal="35" aperture="8" distance="10" k1="-0.2" k2="0.05" k3="0"/>
        </calibration>
    </lens>
</lensdatabase>
)XML";

// Builds the real dialog on a project with one photo. The project's database comes from the three
// small files above instead of the installed data, so the indices and texts do not depend on the
// machine.
class selectionDialogFixture : public hdrDialogFixture
{
  protected:
    void SetUp() override
    {
        // The base has to run first, since the root folder and the saved components used below
        // come from it.
        hdrDialogFixture::SetUp();
        const QString db = root + "/lensfun";
        writeText(db + "/generic.xml", genericText);
        writeText(db + "/compact-canon.xml", compactText);
        writeText(db + "/slr-canon.xml", slrText);
        // The factory ignores the folders the project passes and loads the scratch folder. The
        // path is captured by value because the factory is called after SetUp's local variable may
        // be gone.
        projectComponents().makeLensDatabase = [db](const QString &, const QString &, bool *loaded) {
            return makeLensDatabase(db, QString(), loaded);
        };
        projectComponents().deleteLensDatabase = deleteLensDatabase;
        projectComponents().makeExiftool = savedComponents.makeExiftool;
        openRegistryKey()->remove("LensFun/Favourite");
        // Comes after the factories are replaced and the favourites cleared, so that the project
        // cannot load its database with either in the old state.
        makeProject();
        imageInfo_t *photo = addPhoto();
        QImage bare(32, 24, QImage::Format_RGB32);
        bare.fill(Qt::gray);
        bare.save(photo->path, "JPG"); // no EXIF at all
        dialog.reset(new lensCorrection(nullptr, project.get()));
        dialog->photoCombo->addItem("photo0");
        // Focal length 35 and aperture 4 lie within the calibration of EF 35mm f/2, so choosing
        // that lens gives coefficients for photo 0 without any EXIF data.
        dialog->photoFocalLength[0] = 35;
        dialog->photoAperture[0] = 4;
    }
    void TearDown() override
    {
        // The dialog works on the project through a plain pointer, so it has to go before the base
        // fixture takes the project down.
        dialog.reset();
        openRegistryKey()->remove("LensFun/Favourite");
        hdrDialogFixture::TearDown();
    }
    static void writeText(const QString &path, const char *text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    int cameraIndex(const QString &model) const
    {
        const QList<lensfunCamera_t> &cameras = project->lensDatabase()->cameras;
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].model == model)
                return i;
        return -1;
    }
    int lensIndex(const QString &model) const
    {
        const QList<lensfunLens_t> &lenses = project->lensDatabase()->lenses;
        for (int i = 0; i < lenses.size(); ++i)
            if (lenses[i].model == model)
                return i;
        return -1;
    }
    std::unique_ptr<lensCorrection> dialog;
};

} // namespace

TEST_F(selectionDialogFixture, CameraChosenByHandBringsItsLens)
{
    // Checked by itself because the slots ignore an index outside the list; with -1 the calls
    // below would do nothing and fail in a less obvious way.
    ASSERT_GE(cameraIndex("PowerShot G2"), 0);
    // The filters would hide every lens: choosing a fixed-lens camera takes the first lens that
    // fits it anyway (first maker in sorted order).
    dialog->filterDialog->favouriteOnlyCheck->setChecked(true);
    dialog->filterDialog->filterCombo->setCurrentText("zzz");
    dialog->cameraSelectedSlot(cameraIndex("PowerShot G2"), true);
    EXPECT_EQ(dialog->selectedCamera.model, "PowerShot G2");
    // Both compact lenses fit the mount. Converter wins because its maker, Alpha, sorts before
    // Canon, although the other lens is listed first.
    EXPECT_EQ(dialog->selectedLens.model, "Converter");
    EXPECT_EQ(dialog->cameraButton->text(), "Canon, PowerShot G2");
    EXPECT_EQ(dialog->lensButton->text(), "Alpha, Converter");

    // Any other camera chosen by hand takes the first generic lens.
    dialog->cameraSelectedSlot(cameraIndex("EOS 40D"), true);
    EXPECT_EQ(dialog->selectedLens.maker, "Generic");
    EXPECT_EQ(dialog->lensButton->text(), "Generic, Rectilinear 10-1000mm f/1.0");
    // The range in the tooltip starts at 1 while the model name says 10, so it is not simply
    // copied from the name. As there is a range, the focal length slider stays enabled.
    EXPECT_TRUE(dialog->lensButton->toolTip().contains("<b>Focal length:</b> 1-1000 mm"));
    EXPECT_TRUE(dialog->focalLengthSlider->isEnabled());

    // An index outside the lists changes nothing.
    dialog->cameraSelectedSlot(99, true);
    // Covers both ends: 99 lies past the three cameras, and -1 is what a failed lookup returns.
    dialog->lensSelectedSlot(-1, -1);
    EXPECT_EQ(dialog->selectedCamera.model, "EOS 40D");
    EXPECT_EQ(dialog->selectedLens.maker, "Generic");
}

TEST_F(selectionDialogFixture, LensOfOneFocalLength)
{
    dialog->cameraSelectedSlot(cameraIndex("EOS 40D"), false);
    dialog->lensSelectedSlot(lensIndex("EF 35mm f/2"), -1);
    const QString tip = dialog->lensButton->toolTip();
    EXPECT_EQ(dialog->lensButton->text(), "Canon, EF 35mm f/2");
    EXPECT_TRUE(tip.contains("<b>Focal length:</b> 35 mm")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("<b>Crop factor:</b> 1.6<br>")) << tip.toStdString();
    // With one calibrated focal length there is nothing to choose, so that slider is disabled,
    // while the two apertures leave a range of 2 to 8 for the other.
    EXPECT_FALSE(dialog->focalLengthSlider->isEnabled());
    EXPECT_TRUE(dialog->apertureSlider->isEnabled());
    EXPECT_DOUBLE_EQ(dialog->apertureSlider->spinBox->minimum(), 2);
    EXPECT_DOUBLE_EQ(dialog->apertureSlider->spinBox->maximum(), 8);
    EXPECT_EQ(dialog->photoCalib[0].lens.model, 0);
    // The coefficient is the one in the XML for focal length 35, which is also the photo's focal
    // length, so it arrives unchanged.
    EXPECT_DOUBLE_EQ(dialog->photoCalib[0].lens.ptlens.a, 0.01);
}

// A click toggles the star before the dialog can react, so without a camera the dialog has to
// uncheck it again as well as store nothing. With a camera, one click stores the mark and puts an
// icon on the button, and the next undoes both.
TEST_F(selectionDialogFixture, FavouriteStarWithoutAChoiceStoresNothing)
{
    QTest::mouseClick(dialog->cameraStar, Qt::LeftButton);
    EXPECT_FALSE(dialog->cameraStar->isChecked());
    EXPECT_TRUE(openRegistryKey()->allKeys().filter("LensFun/Favourite").isEmpty());

    dialog->cameraSelectedSlot(cameraIndex("EOS 40D"), false);
    QTest::mouseClick(dialog->cameraStar, Qt::LeftButton);
    EXPECT_TRUE(dialog->cameraStar->isChecked());
    EXPECT_EQ(openRegistryKey()->value("LensFun/Favourite/Camera/Canon|EOS 40D|1.6"), QVariant(true));
    EXPECT_FALSE(dialog->cameraButton->icon().isNull()) << "the star marks the button";
    QTest::mouseClick(dialog->cameraStar, Qt::LeftButton);
    EXPECT_FALSE(openRegistryKey()->contains("LensFun/Favourite/Camera/Canon|EOS 40D|1.6"));
    EXPECT_TRUE(dialog->cameraButton->icon().isNull());
}

TEST_F(selectionDialogFixture, PhotoWithoutExifFallsBackToFullFrame)
{
    // Reading EXIF needs the external tool, so without it the test is skipped instead of failing.
    if (!project->exiftool)
        GTEST_SKIP() << "ExifTool is not available";
    EXPECT_EQ(dialog->setCameraAndLensFromExif(0, false), -2);
    // The fallback is a real record from the generic file, found by its model name, so button and
    // tooltip are filled as for a camera chosen by hand.
    EXPECT_EQ(dialog->selectedCamera.model, "Crop-factor 1.0 (Full Frame)");
    EXPECT_EQ(dialog->selectedLens.maker, "Generic");
    EXPECT_EQ(dialog->cameraButton->text(), "Generic, Crop-factor 1.0 (Full Frame)");
    EXPECT_TRUE(dialog->cameraButton->toolTip().contains("<b>Model:</b> Crop-factor 1.0 (Full Frame)"));
}
