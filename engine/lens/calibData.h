#pragma once

#include <QList>

// Units: focal length in mm, aperture as f-number, distance in metres.

/// Distortion, ptlens model. Missing attributes: focal -1, coefficients 0.
struct calibPtlens_t {
    double focal = -1, a = 0, b = 0, c = 0;
};

/// Distortion, poly3 model.
struct calibPoly3_t {
    double focal = -1, k1 = 0;
};

/// Distortion, poly5 model.
struct calibPoly5_t {
    double focal = -1, k1 = 0, k2 = 0;
};

/// Lateral chromatic aberration, linear model (red and blue scale).
struct calibTcaLinear_t {
    double focal = -1, kr = 1, kb = 1;
};

/// Lateral chromatic aberration, poly3 model.
struct calibTcaPoly3_t {
    double focal = -1, br = 0, vr = 1, bb = 0, vb = 1;
};

/// Vignetting, pa model; in the current coefficients focal, aperture and distance are the photo's.
struct calibVignettingPa_t {
    double focal = -1, aperture = -1, distance = -1, k1 = 0, k2 = 0, k3 = 0;
};

/// Distortion: model -1 none, 0 ptlens, 1 poly3, 2 poly5.
struct calibLens_t {
    bool enabled = false;
    double aspect_ratio = 1.0; ///< sensor aspect ratio of the calibration camera
    int model = -1;
    calibPtlens_t ptlens;
    calibPoly3_t poly3;
    calibPoly5_t poly5;
    QList<calibPtlens_t> ptlens_list;
    QList<calibPoly3_t> poly3_list;
    QList<calibPoly5_t> poly5_list;
};

/// Lateral chromatic aberration: model -1 none, 0 linear, 1 poly3.
struct calibTca_t {
    bool enabled = false;
    int model = -1;
    calibTcaLinear_t linear;
    calibTcaPoly3_t poly3;
    QList<calibTcaLinear_t> linear_list;
    QList<calibTcaPoly3_t> poly3_list;
};

/// Vignetting: model -1 none, 0 pa.
struct calibVignetting_t {
    bool enabled = false;
    int model = -1;
    calibVignettingPa_t pa;
    QList<calibVignettingPa_t> pa_list;
};

/// How to correct one photo, with every calibration entry of the chosen lens element.
struct calibData_t {
    calibLens_t lens;
    calibTca_t tca;
    calibVignetting_t vignetting;
    /// Crop factor of the calibration camera divided by that of the photo's camera.
    double cropfactor_ratio = 1.0;
};

/// Corrections off, models -1, coefficients and focal lengths 0, lists empty, aspect ratio 1;
/// cropfactor_ratio is left as it is.
void resetCalibData(calibData_t &data);

/// Cubic Hermite value between y1 (t = 0) and y2 (t = 1) with central-difference tangents where
/// the outer neighbours exist, else the secant y2 - y1. Tangents are not scaled by the spacing.
double hermiteInterpolate(bool hasPrev, double yPrev, double y1, double y2, bool hasNext, double yNext, double t);

/// Sets the current ptlens, poly3 and poly5 coefficients for the focal length (mm) from their
/// lists and widens [focalMin, focalMax] with every entry's focal. Always true.
bool interpolateDistortion(double focal, calibData_t &data, double &focalMin, double &focalMax);

/// The same for the linear and poly3 tca coefficients.
bool interpolateTCA(double focal, calibData_t &data, double &focalMin, double &focalMax);

/// Inverse-distance weighting of the pa entries for focal (mm) and aperture (f-number) at a
/// distance of 1000 m; focalMin/focalMax are the lens's whole calibrated focal range.
/// Writes k1..k3 of data.vignetting.pa; 0 when every entry is farther than 1 in normalised units.
void interpolateVignetting(double focal, double aperture, double focalMin, double focalMax, calibData_t &data);
