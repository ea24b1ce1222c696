/*
 * Counts a calibration frame as in force only while its group box is checked and its path field
 * holds text, and lets a finished run of the master-frame maker fill that field.
 */
#include "gui/input/calibFrameOption.h"

#include "gui/input/calibFrameMaker.h"

#include "engine/core/filePaths.h"
#include "gui/ui/pathEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

calibFrameOption::calibFrameOption(const QString &title, int fileKind, recentPathList_t *recent, QWidget *parent)
    : QGroupBox(title, parent)
{
    setCheckable(true);
    setChecked(false);
    auto *row = new QHBoxLayout(this);
    path = new pathEdit(false, true, fileKind, QString(), false);
    if (recent)
        path->attachLastPathMenu(recent, false);
    makeButton = new QPushButton(tr("Make"), this);
    row->addWidget(path, 1);
    row->addWidget(makeButton);
    makeButton->setFixedHeight(path->lineEdit->sizeHint().height());
}

bool calibFrameOption::calibrationFrameSet() const
{
    return isChecked() && !framePath().isEmpty();
}

// An empty field is returned before the conversion, so calibrationFrameSet() can test the result
// for emptiness.
QString calibFrameOption::framePath() const
{
    const QString text = path->lineEdit->text();
    return text.isEmpty() ? QString() : nativeAbsolutePath(text);
}

// The maker lives on the stack, so its result path is read before it goes out of scope. A rejected
// run leaves the option's old path in place.
void calibFrameOption::makeMasterFrame(QWidget *dialog, processingProject *project, int frameType, int source,
                                       int width, int height)
{
    calibFrameMaker maker(dialog, project, frameType, source, width, height);
    if (maker.exec() == QDialog::Accepted)
        path->setPath(maker.resultPath->validatedPath(false), false, false);
}
