#pragma once

#include "engine/core/programOptionsSettings.h"
#include "engine/platform/registrySettings.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/testSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// A private registry file and home folder, and the settings store read from that registry.
class optionsFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        previousRegistry = QFileInfo(registryFilePath()).absolutePath();
        setRegistryFolder(root);
        QDir().mkpath(root + "/home");
        savedHome = qgetenv("HOME");
        qputenv("HOME", (root + "/home").toLocal8Bit());
    }
    void TearDown() override
    {
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
        setRegistryFolder(previousRegistry);
    }

    /// Writes keys into the registry, then builds the store from it as start-up does.
    void startStore(const QVariantMap &keys = {})
    {
        {
            auto key = openRegistryKey();
            for (auto it = keys.begin(); it != keys.end(); ++it)
                key->setValue(it.key(), it.value());
        }
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
    }
    /// A key as the registry file holds it now.
    static QVariant registryValue(const QString &name) { return openRegistryKey()->value(name); }

    QString root;
    std::unique_ptr<programOptionsSettings> store;

  private:
    QString previousRegistry;
    QByteArray savedHome;
};

/// Answers every message box that opens while it lives: `choose` picks the button (default: Yes,
/// else Ok); the texts gather in `texts` in the order the boxes opened.
class messageBoxAnswerer
{
  public:
    explicit messageBoxAnswerer(std::function<int(styledMessageBox *)> choose = {}) : choose(std::move(choose))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<styledMessageBox *>(w);
                if (!box || !box->isVisible() || answered.contains(box))
                    continue;
                answered.append(box);
                texts.append(box->text);
                const int pick = this->choose ? this->choose(box) : (box->pbYes ? mbYes : mbOk);
                QPushButton *button = pick == mbYes ? box->pbYes : pick == mbNo ? box->pbNo : box->pbOk;
                if (button)
                    button->click();
            }
        });
        timer.start();
    }
    QStringList texts;

  private:
    std::function<int(styledMessageBox *)> choose;
    QList<QPointer<QWidget>> answered;
    QTimer timer;
};
