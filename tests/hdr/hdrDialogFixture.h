#pragma once

#include "engine/core/commandLine.h"
#include "gui/core/skin.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/image/projectTestFixture.h"

#include <QApplication>

/// Widget tests of HDR generation: the settings store and a project of the project fixture, the
/// dark skin at 100 %, the command line as parsed from nothing, and message boxes answered by a hook
/// that counts them instead of showing them.
class hdrDialogFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        initSkinResources();
        savedParams = startupParams;
        startupParams = startupParams_t();
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            boxTexts << msg.text;
            return answer;
        });
    }
    void TearDown() override
    {
        setBatchMessageHook(nullptr);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        startupParams = savedParams;
        projectFixture::TearDown();
    }

    /// Adds a photo record of the given kind to the project.
    imageInfo_t *addPhoto(bool used = true, int kind = 0)
    {
        auto *photo = new imageInfo_t;
        photo->used = used;
        photo->kind = kind;
        photo->path = root + QString("/photo%1.jpg").arg(project->photos.size());
        project->photos.add(photo);
        return photo;
    }

    startupParams_t savedParams;
    QStringList boxTexts; ///< texts of the boxes that were asked
    int answer = mbNo;    ///< what every box answers
};
