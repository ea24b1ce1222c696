#pragma once

#include "gui/core/skin.h"

#include <gtest/gtest.h>

/// Every ui test starts from the dark skin at 100 % on a 96-DPI screen and leaves it so.
class uiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        reset();
        initSkinResources();
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
    }
};
