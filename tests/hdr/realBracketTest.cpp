// A real tripod bracket (Canon 5D Mark II, 1/8 s, 1 s, 8 s at f/8) merged at full size with True
// HDR: exposure times come from ExifTool, the photos are decoded by the toolkit.
#include "engine/hdr/mergeCore.h"
#include "tests/hdr/hdrFixture.h"

#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace
{
class realBracketTest : public hdrFixture
{
};

struct patch_t {
    int x, y, size;
};

/// Mean of the channel-summed radiance over a patch of float RGB.
double patchMean(const float *rgb, int width, const patch_t &p)
{
    double sum = 0.0;
    for (int y = p.y; y < p.y + p.size; ++y)
        for (int x = p.x; x < p.x + p.size; ++x)
            for (int c = 0; c < 3; ++c)
                sum += rgb[(size_t(y) * width + x) * 3 + c];
    return sum / (p.size * p.size);
}

/// Reinhard's global operator on luminance, then gamma 2.2, as an 8-bit picture.
QImage reinhard(const float *rgb, int width, int height)
{
    const int64_t n = int64_t(width) * height;
    double logSum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double l = 0.2126 * rgb[i * 3] + 0.7152 * rgb[i * 3 + 1] + 0.0722 * rgb[i * 3 + 2];
        logSum += std::log(1e-6 + l);
    }
    const double key = 0.18 / std::exp(logSum / double(n));
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float *p = rgb + (size_t(y) * width + x) * 3;
            const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            const double scaled = key * l;
            const double display = scaled / (1.0 + scaled);
            for (int c = 0; c < 3; ++c) {
                const double v = l > 0 ? p[c] / l * display : 0.0;
                line[x * 3 + c] = uchar(std::lround(255.0 * std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.2)));
            }
        }
    }
    return image;
}
} // namespace

TEST_F(realBracketTest, FrobisherWindowMergesToConsistentRadiance)
{
    const QString names[3] = {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
    for (const QString &name : names)
        REQUIRE_SAMPLE("brackets/frobisher_window_canon_5d2/" + name);
    QStringList paths;
    for (const QString &name : names)
        paths << samplePath("brackets/frobisher_window_canon_5d2/" + name);
    std::vector<harnessPhoto_t> photos;
    int width = 0, height = 0;
    bool skip = false;
    const QString problem = readBracket(paths, &photos, &width, &height, &skip);
    if (skip)
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 426);
    EXPECT_DOUBLE_EQ(photos[0].ev, -3.0);
    EXPECT_DOUBLE_EQ(photos[2].ev, 3.0);

    makeProject();
    ASSERT_TRUE(loadBracket(project.get(), width, height, photos));
    EXPECT_TRUE(runWorkerStep(worker(hdrMethodTrueHdr), &generateHDRworker::generateHDR_prepare));
    EXPECT_TRUE(project->curves.responseCurveRecovered);
    // The radiance as merged: the function step would normalise it afterwards.
    std::unique_ptr<generateHDRworker> merge(worker(hdrMethodTrueHdr));
    ASSERT_TRUE(merge->generateHDR_core());
    const std::vector<float> hdr = merged();
    for (int k = 0; k < 3; ++k)
        RecordProperty("evlFixOfPhoto" + std::to_string(k), std::to_string(project->photos[k]->evlFix));

    for (float v : hdr) {
        ASSERT_FALSE(std::isnan(v));
        ASSERT_GE(v, 0.0f);
    }

    // A lit wall patch and a shaded wall patch: their radiance ratio seen through each photo
    // where both are well exposed (the 1 s and 8 s photos; the recovered curve and that photo's
    // exposure) agrees with the merge's within 15 %. JPEG noise and the camera's tone curve,
    // which one polynomial only approximates, make up the difference.
    const patch_t lit{250, 150, 16}, shade{110, 280, 16};
    const double hdrRatio = patchMean(hdr.data(), width, lit) / patchMean(hdr.data(), width, shade);
    int compared = 0;
    for (int k = 0; k < 3; ++k) {
        const imageInfo_t *photo = project->photos[k];
        std::vector<float> radiance(size_t(width) * height * 3);
        // Well exposed: patch mean above 16 of 255 and no sample at 250 or more.
        bool wellExposed = true;
        for (const patch_t &p : {lit, shade}) {
            double sum = 0.0;
            for (int y = p.y; y < p.y + p.size; ++y)
                for (int x = p.x; x < p.x + p.size; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t s = photos[size_t(k)].rgb[(size_t(y) * width + x) * 3 + c];
                        sum += s;
                        wellExposed = wellExposed && s < 250 * 257;
                    }
            wellExposed = wellExposed && sum / (p.size * p.size * 3) > 16 * 257;
        }
        if (!wellExposed)
            continue;
        const double factor = std::exp(photo->evl + photo->evlFix);
        for (size_t i = 0; i < radiance.size(); ++i)
            radiance[i] = float(project->curves.responseCurve[i % 3][photos[size_t(k)].rgb[i]] / factor);
        const double ratio = patchMean(radiance.data(), width, lit) / patchMean(radiance.data(), width, shade);
        EXPECT_NEAR(ratio / hdrRatio, 1.0, 0.15) << "photo " << k << " ratio " << ratio << " merged " << hdrRatio;
        RecordProperty("ratioOfPhoto" + std::to_string(k), std::to_string(ratio));
        ++compared;
    }
    EXPECT_EQ(compared, 2);
    RecordProperty("litToShadeRatio", std::to_string(hdrRatio));

    const QImage picture = reinhard(hdr.data(), width, height);
    const QByteArray target = qgetenv("LUMETRA_HDR_PICTURE");
    const QString path = target.isEmpty() ? scratchDir() + "/frobisher_reinhard.png" : QString::fromLocal8Bit(target);
    EXPECT_TRUE(picture.save(path));
}
