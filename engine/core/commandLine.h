#pragma once

#include "engine/core/filePaths.h"

#include <QString>
#include <QStringList>

/// Values of the double-dash command line, filled once by parseCommandLine.
struct startupParams_t {
    QStringList inputPhotos;
    bool autoProcess = false;
    bool plugin = false;
    bool hide = false;
    bool no_tonemapping = false;
    QString pluginSrcDir;
    QString outputFn;
    QString outputHdrFn;
    QString settings;
    bool smartMerge = false;
    bool stack = false;
    bool autoLensCorrection = false;
    bool autoLensCrop = true;
    /// 1 full, 2 CA, 3 distortion, 4 vignetting, 5 CA + distortion, 6 CA + vignetting, 7 distortion + vignetting
    int lensMode = 5;
    bool defringe = false;
    bool autoAlign = false;
    bool autoAlignCrop = true;
    bool autoDeghost = false;
    bool noiseFilter = false;
    int noiseFilterStrength = 2;
    int noiseFilterSoftness = 2;
    int noiseFilterColors = 0;
    bool panoramaMode = false;
    int outputColorSpace = 1; ///< 1 sRGB, 2 Adobe RGB, 3 wide gamut, 4 ProPhoto
    outputFormat_t outputFormat = outputFormat_t::jpeg;
    int bitsPerChannel = 8; ///< 8 or 16 (TIFF, JPEG 2000, JPEG XL); 8 or 10 for HEIC
    QString outputDir;
    int saveResize = 0;
    /// Arguments that start with a single "-" and are no start-up switch (a photo named "-a.jpg",
    /// a lone "-"): neither photos nor options, told about by an unattended run.
    QStringList skippedArguments;
    /// Double-dash arguments that name no option (a typing error): ignored, told about by an
    /// unattended run.
    QStringList unknownOptions;
    /// Options whose value could not be read (no "=", no number, a negative size): the option's
    /// default stays, and an unattended run tells about the argument as given.
    QStringList unreadValues;
    /// Options with a list of numbers of which some are no number, read as 0 each.
    QStringList partlyReadValues;
};

extern startupParams_t startupParams;

/// Set when a file-open event arrived before start-up completed; parseCommandLine then keeps
/// startupParams.inputPhotos.
extern bool startupFilesQueued;

/// Set once the main window runs; file-open events then become signals.
extern bool startupComplete;

/// Where a file named by "--output_fn" or "--output_hdr_fn" is written: a bare file name, given
/// together with "--output_dir", lies in that folder, as the results named by the program do; a
/// name with a folder of its own (or without an output folder) is taken as given. Empty stays empty.
QString commandLineOutputPath(const startupParams_t &params, const QString &name);

/// The file that "--output_fn" (not for a plug-in host, whose output name is the host's) or
/// "--output_hdr_fn" names when it is one of the input photos or the input project: the same file,
/// through whatever path or link (same device and file number). Empty when neither is.
QString outputNamingAnInput(const startupParams_t &params);

/// Whether the command line asks for a run with no one at the screen ("--auto", "--plugin_mode").
bool commandLineUnattended();

/// Fills startupParams from the arguments after the program path. Never fails: unknown options
/// and single-dash switches are ignored, a value that cannot be read leaves the option's default
/// (each listed in the record for an unattended run to name).
void parseCommandLine(int argc, char **argv);

/// The single-dash switches that configure the toolkit before the application object exists.
struct startupSwitches_t {
    QStringList lowerArguments; ///< every argument after the program path, in lower case
    bool scaleGiven = false;    ///< "-scale" followed by another argument
    double scale = 0;           ///< that argument as a number (0 when it is none)
    bool roundScale = false;
    bool noHighDpi = false;
    bool noOpenGl = false;
    bool dontCheckQtVersion = false;
};

/// Reads the single-dash switches; each matches, whatever its case, only as a whole argument.
startupSwitches_t readStartupSwitches(int argc, char **argv);

/// Decodes one argument from the local 8-bit code page, or when that cannot hold it as UTF-8 whose
/// bytes that are no UTF-8 are kept (decodeFileNameBytes).
QString decodeArgument(const char *argument);
