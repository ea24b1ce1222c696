#include "tests/support/testSupport.h"
#include "tests/ui/uiTestSupport.h"
#include "ui/foldButton.h"
#include "ui/myQPushButton.h"
#include "ui/myScrollArea.h"
#include "ui/slider.h"
#include "ui/spinner.h"
#include "ui/styledMessageBox.h"
#include "ui/toolBox.h"
#include "ui/zoomWidget.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

// Renders a dialog with sliders, a warning box and a panel column to PNG files for looking at
// ($LUMETRA_SCREENSHOT_DIR, else the scratch folder); checks only that they were drawn.
namespace
{

class screenshotTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        qApp->setStyleSheet(skinnedStyleSheet());
        folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        uiTest::TearDown();
    }
    void save(QWidget *widget, const QString &name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
        QTest::qWait(300); // let blur animations finish
        const QImage image = widget->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/" + name));
    }
    QString folder;
};

class sliderDialog : public styledDialog
{
  public:
    sliderDialog() : styledDialog(nullptr, true, true, true, true, true)
    {
        setTitle("RAW options");
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new slider(nullptr, "Exposure", 6, 0, -3, 3, 0, 2, 0.01));
        layout->addWidget(new slider(nullptr, "Temperature", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10));
        layout->addWidget(new slider(nullptr, "Tint", 6, 0, 0, 2, 1, 3, 0.001, "Tint", 10));
        layout->addWidget(new slider(nullptr, "Hue", 6, 0, 0, 2, 1, 3, 0.001, "Hue"));
        layout->addWidget(new slider(nullptr, "Balance", 6, 0, 0, 2, 1.4, 2, 0.01, "Balance"));
        layout->addWidget(new zoomWidget("Zoom", false));
        resize(460, 10);
    }
};

} // namespace

TEST_F(screenshotTest, DialogWithSlidersAndWarning)
{
    sliderDialog dialog;
    dialog.show();
    save(&dialog, "dialogWithSliders.png");

    styledMessageBox warning(nullptr, mbWarning, "{00000000-0000-0000-0000-000000000001}",
                             "The photos have different exposure settings.<br>Merging may give "
                             "unexpected results. Do you want to continue with the alignment?",
                             mbYes | mbNo, false);
    warning.show();
    save(&warning, "warningBox.png");
}

TEST_F(screenshotTest, BrightDialog)
{
    setSkinOptions(skinBright, 2);
    qApp->setStyleSheet(skinnedStyleSheet());
    sliderDialog dialog;
    dialog.show();
    save(&dialog, "dialogWithSlidersBright.png");
}

TEST_F(screenshotTest, PanelColumn)
{
    myScrollArea column;
    column.setWidgetResizable(true);
    auto *inside = new QWidget;
    auto *layout = new QVBoxLayout(inside);
    layout->setSpacing(4);

    auto *tonemapping = new toolBox("Tone mapping", false, false, true);
    auto *tmLayout = new QVBoxLayout(tonemapping->contentWidget);
    tmLayout->addWidget(new slider(nullptr, "Strength", 6, 0, 0, 100, 70, 0, 1));
    tmLayout->addWidget(new slider(nullptr, "Saturation", 6, 0, 0, 200, 100, 0, 1));
    tmLayout->addWidget(new slider(nullptr, "Brightness", 6, 0, -10, 10, 0, 1, 0.1));
    layout->addWidget(tonemapping);

    auto *colour = new toolBox("Color adjust", true, true, false);
    auto *colourLayout = new QVBoxLayout(colour->contentWidget);
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10));
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Tint", 10));
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Hue"));
    colourLayout->addWidget(new foldButton(false));
    layout->addWidget(colour);

    auto *sharpen = new toolBox("Sharpen", false, false, false);
    sharpen->setOpened(false);
    layout->addWidget(sharpen);
    layout->addStretch();
    column.setWidget(inside);
    column.setThinScrollBars();
    column.resize(300, 430);
    column.show();
    colour->lockButton->click();
    save(&column, "panelColumn.png");

    QWidget backdrop;
    backdrop.setStyleSheet("background: #808080;");
    backdrop.resize(100, 100);
    auto *busy = new spinner(&backdrop);
    busy->move(10, 10);
    backdrop.show();
    save(&backdrop, "spinner.png");
}
