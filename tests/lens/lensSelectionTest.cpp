#include "lens/lensSelection.h"
#include "platform/registrySettings.h"
#include "tests/support/testSupport.h"
#include "ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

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

const char *userText = R"XML(<lensdatabase version="2">
    <camera><maker>Zeta</maker><model>Z1</model><mount>Zeta</mount></camera>
    <lens><maker>Zeta</maker><model>Zoom</model><mount>Zeta</mount></lens>
</lensdatabase>
)XML";

// The menu as text: "maker: model, model; maker: ..." (icons as "*" for a star or user mark).
QString menuText(QMenu *menu)
{
    QStringList subs;
    for (QAction *a : menu->actions()) {
        QStringList models;
        for (QAction *m : a->menu()->actions())
            models << m->text() + (m->icon().isNull() ? "" : "*");
        subs << a->text() + ": " + models.join(", ");
    }
    return subs.join("; ");
}

class selectionFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const QString root = scratchDir();
        writeFile(root + "/db/db.xml", databaseText);
        writeFile(root + "/user/mine.xml", userText);
        clearFavourites();
        db.reset(new lensfunDb(root + "/db", root + "/user"));
        db->loadDatabase();
        selection.reset(new lensSelection([this] { return db.get(); }));
        selection->setFilterControls(&filter, &compatible, &favourites);
        filter.setEditable(true);
        filter.addItem("");
        QObject::connect(selection.get(), &lensSelection::cameraChosen, [this](int i) { chosen << i; });
        QObject::connect(selection.get(), &lensSelection::lensChosen, [this](int i) { chosen << i; });
    }
    void TearDown() override { clearFavourites(); }
    static void clearFavourites() { openRegistryKey()->remove("LensFun/Favourite"); }
    static void writeFile(const QString &path, const char *text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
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

    std::unique_ptr<lensfunDb> db;
    std::unique_ptr<lensSelection> selection;
    QComboBox filter;
    QCheckBox compatible, favourites;
    QMenu menu;
    QList<int> chosen;
};

} // namespace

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
    selection->fillCameraMenu(&menu);
    EXPECT_EQ(menuText(&menu), "Sony: SLT-A58*; Zeta: Z1*");
}

TEST_F(selectionFixture, LensMenuFilters)
{
    const lensfunCamera_t eos = db->cameras[cameraIndex("EOS 40D")];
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
    int found = -5, first = -5;
    selection->fillLensMenu(&menu, eos, &found, &first);
    EXPECT_EQ(found, 4);
    EXPECT_EQ(first, lensIndex("EF 50mm f/1.8"));
    menu.actions().at(1)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(chosen, QList<int>{lensIndex("10-20mm")});
}

TEST_F(selectionFixture, FilterTextHistoryKeepsOneCopyInFront)
{
    for (const char *text : {"sigma", "ef", "sigma", "sigma"}) {
        filter.setCurrentText(text);
        selection->fillLensMenu(&menu, lensfunCamera_t());
    }
    QStringList items;
    for (int i = 0; i < filter.count(); ++i)
        items << filter.itemText(i);
    EXPECT_EQ(items, (QStringList{"sigma", "ef", ""}));
    EXPECT_EQ(filter.currentText(), "sigma");
}

TEST_F(selectionFixture, FavouriteKeysWrittenAndRemoved)
{
    lensfunCamera_t odd = db->cameras[cameraIndex("Odd/Name")];
    lensfunLens_t lens = db->lenses[lensIndex("EF-S 18-55mm")];
    selection->setCameraFavourite(odd, true);
    selection->setLensFavourite(lens, true);
    const auto stored = [](const QString &key) { return openRegistryKey()->value(key); };
    EXPECT_EQ(stored("LensFun/Favourite/Camera/canon|Odd-Name|1"), QVariant(true));
    EXPECT_EQ(stored("LensFun/Favourite/Lens/Canon|EF-S 18-55mm|1"), QVariant(true));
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
    EXPECT_FALSE(openRegistryKey()->contains("LensFun/Favourite/Camera/canon|Odd-Name|1"));
    EXPECT_FALSE(openRegistryKey()->contains("LensFun/Favourite/Lens/Canon|EF-S 18-55mm|1"));
    EXPECT_FALSE(db->lenses[lensIndex("EF-S 18-55mm")].favourite);
}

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

    lensfunDb db{QString(), QString()};
    lensfunMount_t ef, generic;
    ef.name = "Canon EF";
    ef.compat = QStringList{"Canon EF-S", "Generic"};
    generic.name = "Generic";
    db.mounts = {ef, generic};
    lensfunLens_t lens;
    lens.mounts = QStringList{"canon ef", "Generic", "Canon EF-S"};
    EXPECT_EQ(lensSelection::mountsText(db, lens), "canon ef, Canon EF-S, Generic");
}

TEST(lensSelectionTest, MissingFolderIsReportedNotOpened)
{
    const QString folder = scratchDir() + "/lensfun-user";
    QString shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<styledMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            shown = box->text;
            box->pbOk->click();
        }
    });
    timer.start(5);
    EXPECT_FALSE(lensSelection::openFolder(nullptr, folder, "Folder does not exist?"));
    EXPECT_EQ(shown, "Unable to access: '" + folder + "'.<br><br>Folder does not exist?");
}
