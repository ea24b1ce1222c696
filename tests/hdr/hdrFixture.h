#pragma once

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/hdr/generateHDRworker.h"
#include "engine/platform/registrySettings.h"
#include "tests/fixtures/hdrTestHarness.h"
#include "tests/image/projectTestFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

/// A project fixture for merges: break flags cleared around every test.
class hdrFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        stopBackgroundWork = false;
        store->performance.coreCount = 8;
    }
    void TearDown() override
    {
        stopBackgroundWork = false;
        projectFixture::TearDown();
    }

    /// Standard output of body with the debug log switched on for it.
    template <class Body> static std::string loggedRun(Body body)
    {
        auto settings = openRegistryKey();
        settings->setValue("LogToFile", 2);
        settings->setValue("Installer/UserFolder", scratchDir());
        settings.reset();
        resetDebugLog();
        const std::string log = capturedLog(body);
        openRegistryKey()->setValue("LogToFile", 0);
        resetDebugLog();
        return log;
    }

    /// A uniform photo of one value per channel.
    static harnessPhoto_t flat(int width, int height, uint16_t value, double ev)
    {
        harnessPhoto_t photo;
        photo.rgb.assign(size_t(width) * size_t(height) * 3, value);
        photo.ev = ev;
        return photo;
    }

    /// Radiance of the textured scene at (x, y) in channel c: it varies over 8 EV across the image,
    /// with a ripple; a grey scene has the same radiance in every channel.
    static double sceneRadiance(int width, int x, int y, int c, bool grey = false)
    {
        const double base = std::exp2(-6.0 + 8.0 * x / width + 0.5 * std::sin(y * 0.37 + x * 0.11));
        return grey ? base : base * (0.6 + 0.2 * c);
    }

    /// Gamma 2.2 encoding of an exposed radiance, clipped at 1.
    static double gammaEncode(double exposed) { return std::pow(std::min(exposed, 1.0), 1.0 / 2.2); }

    /// A bracket of the textured scene: each photo encodes radiance x 2^ev with encode (exposed
    /// radiance to a fraction 0..1), rounded to 16 bits.
    static std::vector<harnessPhoto_t> scene(int width, int height, const std::vector<double> &evs,
                                             const std::function<double(double)> &encode = gammaEncode,
                                             bool grey = false)
    {
        std::vector<harnessPhoto_t> photos;
        for (double ev : evs) {
            harnessPhoto_t photo;
            photo.ev = ev;
            photo.rgb.resize(size_t(width) * size_t(height) * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double encoded = encode(sceneRadiance(width, x, y, c, grey) * std::exp2(ev));
                        photo.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                            uint16_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 65535.0));
                    }
            photos.push_back(photo);
        }
        return photos;
    }

    /// The merged hdrImage's level 0 as floats.
    std::vector<float> merged() const
    {
        const pyramidLevel_t &level = project->hdr.hdrImage.levels[0];
        return std::vector<float>(level.fData, level.fData + size_t(level.width) * size_t(level.height) * 3);
    }

    /// A worker of the project with the method and a fixed thread count.
    generateHDRworker *worker(int method, int threads = 8)
    {
        auto *w = new generateHDRworker(nullptr, project.get());
        w->settings.method = method;
        w->setThreadCount(threads);
        w->setRandomSeed(1234);
        return w;
    }
};
