/*
 * Shows the outcome of an update check and lets the user switch automatic checks on or off. The
 * constructor builds the widgets for both outcomes at once; setVersionInfo then fills in the texts
 * and hides the labels that do not apply, so it has to be called before the dialog is shown. The
 * state of the check box goes into the shared settings store when the dialog ends.
 */
#include "gui/options/checkUpdatesDialog.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/core/version.h"
#include "engine/options/updateReply.h"
#include "gui/core/skin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char *downloadPage = "https://lumetra.app/download/";
const char *historyPage = "https://lumetra.app/version-history/";

QString link(const QString &address)
{
    // The two-argument form of arg fills both markers in one pass, so a percent sign in the
    // address is not taken for a marker. The address must not contain a single quote, which would
    // end the href.
    return QString("<a href='%1' style='color: #a8f0a8'>%2</a>").arg(address, address);
}
} // namespace

checkUpdatesDialog::checkUpdatesDialog(QWidget *parent, checkUpdates *checker)
    : styledDialog(parent, false, false, true, false, true), checker(checker)
{
    setTitle(tr("Check for updates"));
    auto *layout = new QVBoxLayout(this);
    newVersionLabel = new QLabel(tr("There is a new version of Lumetra available for download") + ":", this);
    upToDateLabel =
        new QLabel(tr("Currently there are no updates available. You have the most recent version installed."), this);
    versionLabel = new QLabel(this);
    descriptionLabel = new QLabel(this);
    descriptionLabel->setWordWrap(true);
    downloadLabel = new QLabel(
        applySkin("<html><font size='4'><b>" + tr("Download") + ": " + link(downloadPage) + "</b></font></html>"),
        this);
    historyLabel = new QLabel(applySkin("<html>" + tr("Version history") + ": " + link(historyPage) + "</html>"), this);
    // Without this a click would only emit linkActivated, to which nothing here is connected.
    for (QLabel *l : {downloadLabel, historyLabel})
        l->setOpenExternalLinks(true);
    autoCheckBox = new QCheckBox(tr("Check automatically"), this);
    autoCheckBox->setChecked(settingsStore ? settingsStore->misc.autoCheckUpdates : true);
    closeButton = new QPushButton(tr("Close"), this);

    layout->addWidget(newVersionLabel);
    layout->addWidget(upToDateLabel);
    layout->addWidget(versionLabel);
    layout->addWidget(descriptionLabel);
    layout->addWidget(downloadLabel);
    layout->addSpacing(20);
    layout->addWidget(historyLabel);
    layout->addSpacing(20);
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(autoCheckBox);
    bottom->addStretch();
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);
    closeButton->setFocus();
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void checkUpdatesDialog::setVersionInfo(const QString &version, const QString &releaseDate, const QString &description)
{
    // The three texts come from the network: shown as they stand, so that no markup in them can
    // make the label load a file or an address.
    versionLabel->setText("<font size='5'><b>" + replyTextAsHtml(version) +
                          "</b></font> &nbsp; <font color='#666666'>(" + tr("Release date") + ": " +
                          replyTextAsHtml(releaseDate) + ")</font><br>");
    descriptionLabel->setText("<i>" + replyTextAsHtml(description) + "</i><br>");
    // Plain text equality without any ordering: an older release, or "3.1" against "3.1.0", counts
    // as different and shows the download links.
    const bool same = version == LUMETRA_VERSION;
    newVersionLabel->setVisible(!same);
    upToDateLabel->setVisible(same);
    // The description itself is tested because the label's text is never empty: it holds at least
    // the italic tags.
    descriptionLabel->setVisible(!description.isEmpty() && !same);
    downloadLabel->setVisible(!same);
    historyLabel->setVisible(!same);
    // Hidden labels take no room in the layout, so the size is worked out after the choice above.
    adjustSize();
}

// Changes the store in memory only. It can run twice for one closing, from closeEvent and from
// done, and then stores the same value again.
void checkUpdatesDialog::storeAutoCheck()
{
    if (settingsStore)
        settingsStore->misc.autoCheckUpdates = autoCheckBox->isChecked();
}

void checkUpdatesDialog::closeEvent(QCloseEvent *event)
{
    storeAutoCheck();
    styledDialog::closeEvent(event);
}

void checkUpdatesDialog::done(int result)
{
    // Escape and the title bar's close button end the dialog without a close event.
    storeAutoCheck();
    styledDialog::done(result);
}
