/*
 * Builds the About box once in the constructor and refreshes its changing part at every show.
 * Helper functions return the credits and the translators as rich text, which the constructor puts
 * into labels inside a scroll area, beside a column with the logo. The versions label stays empty
 * until showEvent fills it, because the ExifTool version may arrive after the box is made. The F1
 * shortcut is made disabled, and showEvent and hideEvent must stay paired to switch it on and off.
 */
#include "gui/options/about.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/version.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/lensfunDb.h"
#include "engine/options/libraryVersions.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace
{
const char *webSite = "https://lumetra.app/";

QString anchor(const QString &address, const QString &text)
{
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls, a "%2" inside the address would be taken for the second marker.
    return QString("<a href='%1' style='color: #a8f0a8'>%2</a>").arg(address, text);
}

/// The products the program is built with; the Ultra HDR library is not among them (the versions
/// line says so), so it is not credited.
QString creditsText()
{
    struct product_t {
        const char *name, *address, *note;
    };
    // Each row becomes one bullet: the name as a link to the address, then the note. The notes are
    // inserted as rich text, so they may hold tags such as <br>, and a literal & or < has to be
    // written as an entity.
    const product_t products[] = {
        {"Qt Library", "https://www.qt.io/",
         " - under LGPLv3 license. The Qt source code hasn't been altered,<br>it can be downloaded from here: "},
        {"Lensfun", "https://lensfun.github.io/",
         " - only the lens database is used, under Creative Commons Attribution-Share Alike 3.0 license"},
        {"Dcraw", "https://www.dechifro.org/dcraw/", " - by Dave Coffin"},
        {"LibRAW", "https://www.libraw.org/", " - under LGPLv2.1 license (includes: XMP, DNG SDK and GPR SDK)"},
        {"Exiftool", "https://exiftool.org/", " - by Phil Harvey, under Perl Artistic License"},
        {"Little CMS library", "https://www.littlecms.com/", " - by Marti Maria, under MIT license"},
        {"OpenEXR library", "https://openexr.com/", " - by the Academy Software Foundation, under BSD license"},
        {"FAST corner detection algorithm", "https://www.edwardrosten.com/work/fast.html",
         " - by Edward Rosten, under BSD license"},
        {"Zlib library", "https://zlib.net/", " - by Jean-loup Gailly and Mark Adler, under Zlib license"},
        {"OpenJPEG library", "https://www.openjpeg.org/", " - under BSD license"},
        {"JPEG XL library", "https://jpeg.org/jpegxl/", " - under BSD license"},
        {"Icons 8", "https://icons8.com/", " - icons by Icons8"},
    };
    // A free function has no tr of its own; about::tr puts the string into the same translation
    // context as the rest of the box.
    QString text = "<html>" + about::tr("The program uses several third party products") + ":<br>";
    for (const product_t &p : products) {
        text += "&bull; " + anchor(p.address, p.name) + p.note;
        // The note of this row ends in "from here: ", so the download link has to follow directly,
        // before the line break. The row is found by its name: renaming it in the table without
        // changing this test would drop the link.
        if (QLatin1String(p.name) == QLatin1String("Qt Library"))
            text += anchor("https://download.qt.io/archive/qt/", "download.qt.io");
        text += "<br>";
    }
    return text + "</html>";
}

QString translationsText()
{
    // Each pair is a language and the number shown in brackets after it, so {"Czech", "3.9"} gives
    // "Czech (3.9)". The numbers are text and are not compared with anything.
    const char *languages[][2] = {
        {"Czech", "3.9"},      {"Dutch", "3.15"},  {"English", "3.18"},    {"French", "3.12"},
        {"German", "3.17"},    {"Greek", "3.10"},  {"Hungarian", "3.10"},  {"Italian", "3.16"},
        {"Norwegian", "3.16"}, {"Polish", "3.18"}, {"Portuguese", "3.16"}, {"Portuguese (BR)", "3.16"},
        {"Romanian", "3.15"},  {"Slovak", "3.9"},  {"Spanish", "3.16"},    {"Swedish", "3.16"},
        {"Turkish", "3.7"},
    };
    QString text = "<html>" + about::tr("Translations made by (later AI corrected and finished)") + ":<br>";
    for (const auto &l : languages)
        text += QString("&bull; <b>%1</b> (%2) - the Lumetra translators<br>").arg(l[0], l[1]);
    return text + "</html>";
}
} // namespace

about::about(QWidget *parent, processingProject *project)
    : styledDialog(parent, false, false, true, false, true), project(project)
{
    setModal(true);
    setTitle(tr("About"));
    const double s = uiScale();
    // Null when the parent is not the main window. The box still opens then, but F1 and the two
    // licence buttons are left unconnected, as their slots belong to the main window.
    auto *mainWin = qobject_cast<mainWindow *>(parent);

    // An application-wide shortcut acts whether its owner is shown or not, so the box switches F1
    // on when it shows and off when it hides.
    loggingShortcut = new QShortcut(QKeySequence("F1"), this);
    loggingShortcut->setContext(Qt::ApplicationShortcut);
    loggingShortcut->setEnabled(false);
    if (mainWin)
        connect(loggingShortcut, &QShortcut::activated, mainWin, &mainWindow::enableLogging);

    // Without a settings store the normal logo is used. The large one is marked with ratio 2, so
    // an image 400 pixels wide takes 200 units in the layout and keeps its detail on a dense
    // screen.
    const bool twice = settingsStore && settingsStore->devicePixelRatio > 1.0;
    QImage image(twice ? ":/resources/logo-about@2x.png" : ":/resources/logo-about.png");
    image.setDevicePixelRatio(twice ? 2.0 : 1.0);
    QPixmap logo(image.size());
    logo.setDevicePixelRatio(image.devicePixelRatio());
    // A new pixmap has undefined content, so it is filled before the logo is drawn at half opacity
    // and blends with this grey.
    logo.fill(adjustColorForSkin(QColor("#505050")));
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&logo);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.5);
        painter.drawImage(0, 0, image);
    }
    const int logoWidth = int(image.width() / image.devicePixelRatio());
    auto *logoLabel = new QLabel(this);
    logoLabel->setPixmap(logo);
    logoLabel->setScaledContents(true);
    logoLabel->setFixedSize(logoWidth, int(image.height() / image.devicePixelRatio()));
    // An empty label as wide as the logo, which takes the height left below it. Both get the same
    // background, so the left column looks like one strip however tall the text beside it makes
    // the box.
    auto *band = new QLabel(this);
    band->setFixedWidth(logoWidth);
    band->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    for (QLabel *l : {logoLabel, band})
        l->setStyleSheet(applySkin("QLabel { background-color: #505050; }"));
    auto *left = new QVBoxLayout();
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(logoLabel);
    left->addWidget(band);

    auto *right = new QVBoxLayout();
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time. The date and time in brackets are those of the compilation of this source, so
    // a build that does not recompile it keeps the earlier ones.
    titleLabel = new QLabel("<font size='5'><b>Lumetra " LUMETRA_VERSION "</b></font><br>" + tr("Release date") +
                                ": 11.2026 &nbsp; <i>(" __DATE__ ", " __TIME__ ")</i>",
                            this);
    auto *notice = new QLabel("<html>Lumetra is made for photographers who want their brackets to look the way "
                              "they saw the scene.</html>",
                              this);
    notice->setWordWrap(true);
    auto *scroll = new QScrollArea(this);
    scroll->setMinimumHeight(int(330 * s));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    auto *scrolled = new QWidget(scroll);
    auto *scrolledLayout = new QVBoxLayout(scrolled);
    creditsLabel = new QLabel(applySkin(creditsText()), scrolled);
    creditsLabel->setOpenExternalLinks(true);
    // With word wrap and a minimum width of 1, the label can shrink to the width of the scroll
    // area and wrap there, so a long line does not force the content wider.
    creditsLabel->setMinimumWidth(1);
    creditsLabel->setWordWrap(true);
    translationsLabel = new QLabel(translationsText(), scrolled);
    translationsLabel->setOpenExternalLinks(true);
    translationsLabel->setMinimumWidth(1);
    translationsLabel->setWordWrap(true);
    scrolledLayout->addWidget(creditsLabel);
    scrolledLayout->addSpacing(int(10 * s));
    scrolledLayout->addWidget(translationsLabel);
    scroll->setWidget(scrolled);
    versionsLabel = new QLabel(this);
    versionsLabel->setWordWrap(true);

    auto *buttons = new QHBoxLayout();
    licenseButton = new QPushButton(tr("License"), this);
    qtLicenseButton = new QPushButton(tr("Qt License (LGPLv3)"), this);
    qtButton = new QPushButton("Qt", this);
    auto *site = new QLabel(applySkin("<html>" + anchor(webSite, webSite) + "</html>"), this);
    site->setOpenExternalLinks(true);
    closeButton = new QPushButton(tr("Close"), this);
    buttons->addWidget(licenseButton);
    buttons->addWidget(qtLicenseButton);
    buttons->addWidget(qtButton);
    buttons->addWidget(site);
    buttons->addSpacing(int(35 * s));
    buttons->addStretch();
    buttons->addWidget(closeButton);

    right->addWidget(titleLabel);
    right->addSpacing(int(10 * s));
    right->addWidget(notice);
    right->addSpacing(int(20 * s));
    right->addSpacing(int(10 * s));
    right->addWidget(scroll);
    right->addSpacing(int(10 * s));
    right->addWidget(versionsLabel);
    right->addSpacing(int(10 * s));
    right->addSpacing(int(20 * s));
    right->addStretch();
    right->addLayout(buttons);

    auto *columns = new QHBoxLayout(this);
    // No margin on the left, top and bottom-left side of the logo is wanted except the common
    // bottom one: the strip touches the left and top edges, and only the right and bottom edges
    // get a scaled gap.
    columns->setContentsMargins(0, 0, int(10 * s), int(10 * s));
    columns->addLayout(left);
    columns->addSpacing(int(10 * s));
    // Stretch factor 1 gives extra width to the text column; the logo column has a fixed width.
    columns->addLayout(right, 1);

    if (mainWin) {
        connect(licenseButton, &QPushButton::clicked, mainWin, &mainWindow::showLicenseWindow);
        connect(qtLicenseButton, &QPushButton::clicked, mainWin, &mainWindow::showQtLicenseWindow);
    }
    connect(qtButton, &QPushButton::clicked, this, &about::showAboutQt);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    closeButton->setFocus();
    // Comes last, when all widgets are in the layout, so that the size hint covers them.
    adjustSize();
}

void about::showAboutQt()
{
    QMessageBox::aboutQt(this, QString());
}

void about::showEvent(QShowEvent *event)
{
    // An ExifTool that has not answered yet is shown as one that did not answer.
    QString exiftool = project && project->exiftool ? project->exiftool->version : QString();
    if (exiftool.isEmpty())
        exiftool = "?";
    // The same placeholder stands in when there is no project or no lens database, so the box can
    // be shown without either.
    const QString lensDb = project && project->lensDatabase() ? project->lensDatabase()->version : QString("?");
    const QString text = libraryVersionsText(tr("Versions"), exiftool, lensDb);
    versionsLabel->setText(text);
    // The same text goes to the log, so a log also tells which library versions were in use.
    logMessage("%s\n", text.toUtf8().constData());
    loggingShortcut->setEnabled(true);
    styledDialog::showEvent(event);
}

void about::hideEvent(QHideEvent *event)
{
    // Left enabled, the application-wide shortcut would keep reacting to F1 in other windows after
    // the box is gone from the screen.
    loggingShortcut->setEnabled(false);
    styledDialog::hideEvent(event);
}
