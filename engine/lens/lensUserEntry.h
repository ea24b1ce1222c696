#pragma once

#include <QByteArray>
#include <QString>

/// What names one user lens entry: the values the new-entry dialog accepted. The merge reads only
/// fileName, camera, lens, focal and aperture; an existing file keeps its other values.
struct lensUserEntry_t {
    QString fileName;    ///< full path of the entry's data file, native separators
    QString cameraMaker; ///< first word of camera
    QString camera;
    QString mount;
    QString lensMaker; ///< first word of lens
    QString lens;
    double aspectRatio = 1.5;
    double cropCamera = 1.0;
    double cropLens = 1.0;
    double focal = 50;   ///< mm
    double aperture = 2; ///< f-number
    bool compact = false;
};

/// The coefficients set in the lens-correction dialog at the moment of writing. A kind whose flag
/// is off is neither written nor merged.
struct lensUserCoefficients_t {
    bool distortion = false;
    int distortionModel = 1; ///< 0 ptlens (a, b, c), 1 poly3 (poly3K1), 2 poly5 (poly5K1, poly5K2)
    double a = 0, b = 0, c = 0;
    double poly3K1 = 0;
    double poly5K1 = 0, poly5K2 = 0;
    bool tca = false;
    int tcaModel = 0; ///< 0 linear (kr, kb), 1 poly3 (br, vr, bb, vb)
    double kr = 1, kb = 1;
    double br = 0, vr = 1, bb = 0, vb = 1;
    bool vignetting = false; ///< always the "pa" model
    double k1 = 0, k2 = 0, k3 = 0;
};

/// Why a merge failed.
enum class lensEntryFailure_t { none, unreadable, corrupt, unwritable };

/// Full path (native separators) of the data file for a camera and a lens in the user-entry
/// folder: "compact#" for a camera with a fixed lens, the camera name, "#", the lens name, with
/// every character outside letters, digits, blanks, "#", "-" and "_" made "_", then ".xml".
QString userLensEntryFileName(const QString &userEntryFolder, const QString &camera, const QString &lens, bool compact);

/// The Lensfun XML text of a new entry: one camera and one lens sharing one mount (for a compact
/// camera the camera name without blanks), with one calibration element per enabled kind.
QByteArray userLensEntryXml(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients);

/// Writes a new entry's file under a temporary name and puts it in place in one step; false (and
/// the old file untouched) when that fails.
bool writeUserLensEntry(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients);

/// Merges the coefficients into the existing file of the entry: an element of the same kind,
/// model and focal length (and for vignetting the same aperture at distance 10) gets the current
/// values of the coefficients it has; otherwise a new element is appended. The file is replaced in
/// one step, so a failed write keeps it as it was. 0 when written, -1 when the file cannot be read
/// or written, -2 when it does not hold exactly one camera and one lens of the entry's names; the
/// reason goes to failure when given.
int mergeUserLensEntry(const lensUserEntry_t &entry, const lensUserCoefficients_t &coefficients,
                       lensEntryFailure_t *failure = nullptr);
