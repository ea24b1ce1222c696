#pragma once

#include "core/commandLine.h"
#include "core/programOptionsSettings.h"
#include "image/processingProject.h"
#include "mainwindow/mainWindow.h"
#include "tests/support/testSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

/// A settings store over private folders (user folder, scratch pad, home), the shipped default
/// settings file as the configured default, and a project without the ExifTool process.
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
        projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
        savedParams = startupParams;
    }

    void TearDown() override
    {
        window.reset();
        startupParams = savedParams;
        projectComponents() = savedComponents;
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
    startupParams_t savedParams;
    std::unique_ptr<mainWindow> window;
};
