#pragma once

#include <QString>

#include <lcms2.h>

class generateHDRworker;
struct hdrMergeSettings_t;
class processingProject;

/// The colour conversion of an HDR file written beside a merge: the transform from the first
/// photo's profile into a linear RGB space, and that space's primaries and gamma, which the file
/// records. The Generate HDR dialog and the road both make it so. Owns the transform.
class hdrFileColour
{
  public:
    hdrFileColour() = default;
    ~hdrFileColour();
    hdrFileColour(const hdrFileColour &) = delete;
    hdrFileColour &operator=(const hdrFileColour &) = delete;

    /// Made anew for the file at savePath (an OpenEXR file takes an alpha channel) into space (1..6
    /// as colorSpacePrimaries numbers them); 0 keeps the photos' colours: no transform, no
    /// primaries. A transform that cannot be made leaves the colours as they are (logged) and gives
    /// false; true otherwise.
    bool make(processingProject *project, const QString &savePath, int space);
    /// Hands the conversion to a merge worker's settings; the worker reads it while it writes the
    /// file.
    void giveTo(hdrMergeSettings_t &settings) const;
    /// The transform (null: none) and the eight primaries (zeros: none) the file records.
    cmsHTRANSFORM conversion() const { return transform; }
    const double *filePrimaries() const { return primaries; }
    /// Gives up the transform without deleting it: a worker still running reads it.
    void leave() { transform = nullptr; }

  private:
    cmsHTRANSFORM transform = nullptr;
    double primaries[8] = {};
    double gamma = 2.2;
};

/// The HDR file an unattended run writes beside its merge, settled before the merge: the path made
/// absolute and its folder made when only the last level is missing (a person would be asked and
/// the unattended answer is yes). False with the cause when the folder cannot be had.
bool settleUnattendedHdrPath(QString &path, QString *cause);

/// Why the HDR file asked for was not written, as an unattended run ends with it.
QString hdrFileFailureCause(const generateHDRworker &worker);
