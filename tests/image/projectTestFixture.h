#pragma once

#include "engine/core/programOptionsSettings.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

/// What a project keeps in its session folder besides the stamp that names its run.
inline QStringList sessionWorkFiles(const QString &sessionPath)
{
    QStringList files = QDir(sessionPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    files.removeAll(QString(sessionOwnerFileName));
    return files;
}

/// A settings store whose scratch pad and profile folder are private folders, and a project built
/// without the ExifTool process (tests that need it start their own).
class projectFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        scratchpad = root + "/scratch";
        profiles = root + "/color profiles";
        QDir().mkpath(scratchpad);
        QDir().mkpath(root + "/home");
        savedHome = qgetenv("HOME");
        qputenv("HOME", (root + "/home").toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        store->scratchpad.pathCurrent = scratchpad;
        store->devicePixelRatio = 1.0;
        store->colorManagement.outputProfile = 1;
        store->colorManagement.inputProfile = 0;
        store->colorManagement.intent = 0;
        store->colorManagement.bpCompensation = false;
        setColorProfileFolder(profiles);
        savedComponents = projectComponents();
        projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    }

    void TearDown() override
    {
        project.reset();
        projectComponents() = savedComponents;
        setColorProfileFolder(QString());
        setTempFileWriteFunction(nullptr);
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    processingProject *makeProject()
    {
        project.reset(new processingProject());
        return project.get();
    }

    QString root, scratchpad, profiles;
    QByteArray savedHome;
    std::unique_ptr<programOptionsSettings> store;
    std::unique_ptr<processingProject> project;
    projectComponents_t savedComponents;
};

/// Standard output of the calls in body (the debug log writes there while logging is on).
template <class Body> std::string capturedLog(Body body)
{
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}
