#pragma once

#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/options/programOptions.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/testSupport.h"
#include "tests/tonemap/tmTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// A settings store over private folders (user folder, scratch pad, home), the shipped default
/// settings file as the configured default, and a project without the ExifTool process.
/// Answers the program options dialog that the next exec() opens, from inside its event loop:
/// `answer` sees the shown dialog and returns the result it ends with.
inline void answerProgramOptions(std::function<int(programOptions *dialog)> answer)
{
    auto *timer = new QTimer;
    auto *waited = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, answer]() {
        auto *dialog = qobject_cast<programOptions *>(QApplication::activeModalWidget());
        if (!dialog && ++*waited < 500)
            return;
        timer->stop();
        timer->deleteLater();
        delete waited;
        EXPECT_NE(dialog, nullptr) << "the program options did not open";
        if (dialog)
            dialog->done(answer(dialog));
    });
    timer->start(20);
}

class mainWindowFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        userFolder = root + "/user";
        QDir().mkpath(userFolder + "/presets");
        QDir().mkpath(root + "/scratch");
        QDir().mkpath(root + "/home");
        savedHome = qgetenv("HOME");
        qputenv("HOME", (root + "/home").toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        store->userFolder = userFolder;
        store->scratchpad.pathCurrent = root + "/scratch";
        store->misc.defaultToneMappingSettings = shippedDefault();
        savedComponents = projectComponents();
        savedDialogMakers = loadDialogMakers();
        projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
        savedParams = startupParams;
    }

    void TearDown() override
    {
        if (answeringMessages)
            setBatchMessageHook(nullptr);
        window.reset();
        // A case that stood for a running batch leaves none behind.
        batchRunning = false;
        startupParams = savedParams;
        projectComponents() = savedComponents;
        loadDialogMakers() = savedDialogMakers;
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    static QString shippedDefault() { return QStringLiteral(LUMETRA_SOURCE_DIR) + "/resources/presets/default.lmsx"; }

    mainWindow *makeWindow()
    {
        window.reset(new mainWindow());
        return window.get();
    }

    /// Message boxes return `answer` without showing; their texts gather in `messages`.
    void answerMessageBoxes()
    {
        answeringMessages = true;
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages << msg.text;
            return answer;
        });
    }

    /// A width x height HDR image with its tone-mapping planes, layer 0 ready and one photo record:
    /// enough for thumbnails and previews. The caller marks the preparation done.
    static void giveHdrImage(mainWindow *w, int width, int height)
    {
        processingProject *p = w->project;
        p->width = width;
        p->height = height;
        ASSERT_TRUE(p->makeProjectPyramids());
        float *hdr = p->hdr.hdrImage.levels[0].fData;
        for (int64_t i = 0; i < int64_t(p->width) * p->height * 3; ++i)
            hdr[i] = float(0.01 + 0.9 * double(i % 997) / 997.0);
        p->hdr.hdrImage.updateLevels();
        for (pyramid &plane : p->images.tmPlanes) {
            for (int64_t i = 0; i < int64_t(p->width) * p->height; ++i)
                plane.levels[0].usData[i] = uint16_t(i * 37 % 65536);
            plane.updateLevels();
        }
        p->rebuildHdrPreview();
        p->tm.layerEnabled[0] = p->tm.layerVisible[0] = true;
        makeReady(&p->tm.layerSettings[0], p->width, p->height);
        p->photos.add(new imageInfo_t);
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString root, userFolder;
    QByteArray savedHome;
    std::unique_ptr<programOptionsSettings> store;
    projectComponents_t savedComponents;
    loadDialogMakers_t savedDialogMakers;
    startupParams_t savedParams;
    std::unique_ptr<mainWindow> window;
    QStringList messages;
    int answer = mbYes;
    bool answeringMessages = false;
};
