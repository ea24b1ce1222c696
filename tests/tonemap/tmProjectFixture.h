/*
 * Builds test projects holding a reproducible synthetic HDR image and a ready layer 0, so that a
 * pass can run on them and its 16-bit result be read back. SetUp puts the shared settings and stop
 * flag in a known state, makeImage then allocates, fills and prepares a project, and result copies
 * the rendered pixels out. The pixels depend on the size and fixed seeds alone, so two projects of
 * one size start from equal input.
 */
#pragma once

#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/tonemap/toneMappingPass.h"
#include "tests/image/projectTestFixture.h"
#include "tests/tonemap/tmTestSupport.h"

#include <cstring>

/// A project of a given size with a synthetic HDR image (a diagonal ramp with texture and a
/// bright window), random local-contrast planes and a ready layer 0.
class tmProjectFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        stopBackgroundWork = false;
        store->performance.coreCount = 64;
        store->performance.coreCountBatch = 64;
        store->performance.liveToneMapping = true;
        store->performance.resample = 2;
    }
    void TearDown() override
    {
        stopBackgroundWork = false;
        // A test may have installed its own thread count; left in place it would reach the tests
        // that follow.
        setIdealThreadCountFunction(nullptr);
        projectFixture::TearDown();
    }

    // Returns null when the pyramids cannot be made, so callers check before use.
    processingProject *makeImage(int width, int height, bool randomPlanes = true)
    {
        processingProject *p = makeProject();
        p->width = width;
        p->height = height;
        if (!p->makeProjectPyramids())
            return nullptr;
        fillHdr(p, 21);
        if (randomPlanes) {
            lcg_t r(5);
            for (pyramid &plane : p->images.tmPlanes) {
                for (int64_t i = 0; i < int64_t(width) * height; ++i)
                    plane.levels[0].usData[i] = uint16_t(r.next() * 65535.0);
                // Only level 0 is written by hand; the smaller levels have to be derived from it.
                plane.updateLevels();
            }
            p->rebuildHdrPreview();
        }
        p->tm.hdrMedian = 0.2;
        p->tm.lcCorrection = 0.9;
        p->tm.layerEnabled[0] = p->tm.layerVisible[0] = true;
        makeReady(&p->tm.layerSettings[0], width, height);
        return p;
    }

    static void fillHdr(processingProject *p, uint64_t seed)
    {
        lcg_t r(seed);
        const int w = p->width, h = p->height;
        float *hdr = p->hdr.hdrImage.levels[0].fData;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double base = 0.001 + 0.6 * double(x + y) / (w + h);
                const bool window = x > w / 2 && x < 3 * w / 4 && y > h / 4 && y < h / 2;
                // Noise scales each sample by 0.85 to 1.15, so red and green in the window can
                // pass 1 (0.97 * 1.15 = 1.1155).
                for (int c = 0; c < 3; ++c)
                    hdr[(int64_t(y) * w + x) * 3 + c] =
                        float((window ? 0.97 : base) * (0.85 + 0.3 * r.next()) * (c == 2 ? 0.8 : 1.0));
            }
        p->hdr.hdrImage.updateLevels();
    }

    static std::vector<uint16_t> result(processingProject *p)
    {
        const uint16_t *d = p->images.resultImage.levels[0].usData;
        return std::vector<uint16_t>(d, d + int64_t(p->width) * p->height * 3);
    }
};
