#pragma once

#include "engine/lens/calibData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// One "mount" element of a data file.
struct lensfunMount_t {
    int fileIndex = -1; ///< index in dbFiles, or in userFiles for user records
    QString name;
    QStringList compat; ///< compatible mount names, in file order
    int id = 0;
};

/// One "camera" element. fileIndex -1 stands for no choice.
struct lensfunCamera_t {
    int fileIndex = -1;
    QString maker;
    QString makerNormalized;
    QString model; ///< "&" rewritten as "and"
    QString mount;
    double cropfactor = 1.0;
    bool compact = false; ///< fixed lens: matched with lenses by model
    bool misc = false;    ///< from the miscellaneous data file
    bool user = false;    ///< from the user-entry folder
    bool favourite = false;
    int id = 0;
};

/// One "lens" element. fileIndex -1 stands for no choice.
struct lensfunLens_t {
    int fileIndex = -1;
    QString maker;
    QString model; ///< "&" rewritten as "and"
    QStringList mounts;
    double focalMin = 0;      ///< mm
    double focalMax = 999;    ///< mm
    double apertureMin = 0;   ///< f-number
    double apertureMax = 100; ///< f-number
    double cropfactor = 1.0;  ///< of the camera the lens was calibrated on
    double aspectRatio = 1.5; ///< of that camera's sensor
    bool user = false;
    bool favourite = false;
    int id = 0;
};

/// The program's reader of the Lensfun XML database: mounts, cameras and lenses in memory; the
/// calibration of a lens is read again from its data file whenever it is needed.
class lensfunDb
{
  public:
    /// Lists the data files of both folders and reads the version text; the lists stay empty
    /// until loadDatabase().
    lensfunDb(const QString &dbFolder, const QString &userFolder);

    /// Fills dbFiles and userFiles anew ("*.xml", any case).
    void listFiles();
    /// Rebuilds mounts, cameras and lenses from the listed files. False only without database files.
    bool loadDatabase();
    /// One streaming pass over one data file, appending the records it completes. False when the
    /// file cannot be opened or is not well-formed.
    static bool parseDatabaseFile(const QString &path, int fileIndex, bool compact, QList<lensfunMount_t> &mountList,
                                  QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList, bool user);
    /// Whether the lens fits the camera's mount, directly or through the mount's compatible list.
    bool isLensCompatible(const lensfunCamera_t &camera, const lensfunLens_t &lens) const;

    /// Reads the calibration of the lens element matching the lens record (maker and model) whose
    /// crop factor is nearest to the record's. True when the file was read to its end.
    static bool readLensCalibration(const QString &path, const lensfunLens_t &lens, calibData_t &data);
    /// Fills data for the photo's focal length (mm) and aperture (f-number). The optional outputs
    /// receive the calibrated focal range and the vignetting aperture range. True when at least
    /// one correction model was found.
    bool getInterpolatedCalibData(const lensfunCamera_t &camera, const lensfunLens_t &lens, double focal,
                                  double aperture, calibData_t &data, double *focalMinOut = nullptr,
                                  double *focalMaxOut = nullptr, double *apertureMinOut = nullptr,
                                  double *apertureMaxOut = nullptr) const;

    /// Full path of the data file a record was read from; empty for an index that names no file.
    QString dataFilePath(int fileIndex, bool user) const;

    QString dbFolder;
    QString userFolder;
    /// version.txt two folders up, else the date of Lensfun's timestamp.txt in the data folder
    /// ("yyyy-MM-dd"); "?" when neither can be read.
    QString version;
    QStringList dbFiles;
    QStringList userFiles;
    QList<lensfunMount_t> mounts;
    QList<lensfunCamera_t> cameras;
    QList<lensfunLens_t> lenses;

  private:
    /// The favourite marks of the settings by favourite key, read once per load.
    struct favouriteMarks_t {
        QHash<QString, bool> cameras, lenses;
        static favouriteMarks_t read();
    };
    static bool parseDataFile(const QString &path, int fileIndex, bool compact, QList<lensfunMount_t> &mountList,
                              QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList, bool user,
                              const favouriteMarks_t &favourites, QString *errorText);
    static void appendNumbered(QList<lensfunMount_t> &newMounts, QList<lensfunCamera_t> &newCameras,
                               QList<lensfunLens_t> &newLenses, QList<lensfunMount_t> &mountList,
                               QList<lensfunCamera_t> &cameraList, QList<lensfunLens_t> &lensList);
};

/// Short maker name for the long forms cameras write ("Nikon Corporation" gives "Nikon");
/// other texts unchanged.
QString normalizeMakerName(const QString &maker);

/// Favourite settings key of a record: "maker|model|cropfactor" with every "/" as "-".
QString lensfunFavouriteKey(const QString &maker, const QString &model, double cropfactor);

/// The database folder to use: the given folder when it holds data files, else the system's
/// Lensfun data.
QString lensfunDbFolderOrSystem(const QString &dbFolder);

/// The project's maker: a database on the given folder (or the system's data when that folder
/// holds no data files), loaded at once; loaded receives the result of loadDatabase().
lensfunDb *makeLensDatabase(const QString &dbFolder, const QString &userFolder, bool *loaded);

/// Deletes a database made by makeLensDatabase.
void deleteLensDatabase(lensfunDb *database);
