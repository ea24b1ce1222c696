#include "engine/image/hdrWeights.h"

#include <cmath>

const double defaultResponseCoefficients[6] = {0.011572206254299083, 0.2524769884516882,   0.8850015088202797,
                                               0.07465203573338197,  -0.19796856978236432, 1.084440338878309};

// The exponents are the expanded squares evaluated in the sample index, term by term in a fixed
// order, so that the tables come out bit for bit the same on every build.
void makeGaussianWeightTable(double *table, int variant)
{
    for (int i = 0; i < hdrTableSize; ++i) {
        const double x = i * 1.5259021896696422e-05;
        const double di = double(i);
        double w;
        if (variant == 0) {
            if (x > 0.99) {
                w = 1.0;
            } else {
                const double linear = 0.005035477225909819 * di + 0.0050354772259098195 * di;
                w = std::exp(-326.7 + linear - 7.761258308128695e-08 * di * di);
            }
        } else {
            if (x < 0.01) {
                w = 1.0;
            } else {
                const double linear = 5.08634063223214e-05 * di + 5.08634063223214e-05 * di;
                w = std::exp(-0.03333333333333333 + linear - 7.761258308128695e-08 * di * di);
            }
        }
        table[i] = w;
    }
}

void fillDefaultResponseCurve(double *table)
{
    const double *c = defaultResponseCoefficients;
    for (int i = 0; i < hdrTableSize; ++i) {
        const double x = i * 1.5259021896696422e-05;
        double v = c[0];
        v = x * c[1] + v;
        v = (double(i) * double(i) * 2.3283774924386086e-10) * c[2] + v;
        v = std::pow(x, 3) * c[3] + v;
        v = std::pow(x, 4) * c[4] + v;
        v = std::pow(x, 5) * c[5] + v;
        table[i] = v;
    }
}
