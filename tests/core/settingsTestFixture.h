#pragma once

#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsEnvironment.h"
#include "engine/core/settingsKeys.h"
#include "engine/core/workerThreads.h"
#include "engine/platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

/// A store on a private settings file, home folder and temp folder, on a machine whose thread count,
/// screens and display profile the test chooses (default: 2 threads, one 1920-pixel screen at ratio 1).
class settingsStoreFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        home = root + "/home";
        temp = root + "/tmp";
        QDir().mkpath(home);
        QDir().mkpath(temp);
        QDir().mkpath(root + "/registry");
        savedHome = qgetenv("HOME");
        savedTemp = qgetenv("TMPDIR");
        qputenv("HOME", home.toLocal8Bit());
        qputenv("TMPDIR", temp.toLocal8Bit());
        setRegistryFolder(root + "/registry");
        setIdealThreadCountFunction([this] { return machineThreads; });
        setSettingsDisplayFactsFunction([this](const QRect &) { return screens; });
        setSettingsDisplayProfileFunction([this] { return displayProfile; });
        screens.primaryScreenWidth = 1920;
    }

    void TearDown() override
    {
        settingsStore = nullptr;
        store.reset();
        setIdealThreadCountFunction({});
        setSettingsDisplayFactsFunction({});
        setSettingsDisplayProfileFunction({});
        qputenv("HOME", savedHome);
        qputenv("TMPDIR", savedTemp);
        setRegistryFolder(scratchDir());
    }

    /// Replaces the settings file by this INI text.
    void writeIni(const QByteArray &text)
    {
        QFile file(registryFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.flush(); // the time stamp below must follow the last write
        // The toolkit re-reads a settings file only when its size or time stamp changed: two texts
        // of one length written within the same millisecond would give the first one's values.
        static int writes = 0;
        file.setFileTime(QDateTime::currentDateTime().addSecs(-1000 + ++writes), QFileDevice::FileModificationTime);
    }

    QByteArray iniText() const
    {
        QFile file(registryFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QVariant iniValue(const QString &key) const
    {
        return QSettings(registryFilePath(), QSettings::IniFormat).value(key);
    }
    bool iniContains(const QString &key) const
    {
        return QSettings(registryFilePath(), QSettings::IniFormat).contains(key);
    }

    programOptionsSettings &makeStore()
    {
        settingsStore = nullptr;
        store.reset();
        store = std::make_unique<programOptionsSettings>();
        settingsStore = store.get();
        return *store;
    }

    /// The member behind a key as text ("true"/"false" for switches, lists joined by "|").
    QString member(const QString &key) const
    {
        for (const settingKey_t &row : settingKeys())
            if (row.key == key && row.member) {
                const QVariant value = settingMemberValue(row, *store);
                if (row.type == settingType_t::boolean)
                    return value.toBool() ? "true" : "false";
                if (row.type == settingType_t::textList)
                    return value.toStringList().join('|');
                return value.toString();
            }
        ADD_FAILURE() << "no member for key " << key.toStdString();
        return {};
    }

    /// Machine-specific folders replaced by placeholders, so that golden files hold on every machine.
    QString placeholders(QString text) const
    {
        text.replace(QCoreApplication::applicationDirPath(), "<APP>");
        text.replace(temp, "<TMP>");
        text.replace(home, "<HOME>");
        return text;
    }

    int machineThreads = 2;
    displayFacts_t screens;
    QString displayProfile;
    QString root, home, temp;
    QByteArray savedHome, savedTemp;
    std::unique_ptr<programOptionsSettings> store;
};
