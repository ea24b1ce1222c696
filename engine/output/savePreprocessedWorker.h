#pragma once

#include "engine/output/resultEncoders.h"
#include <QObject>
#include <QString>
#include <QStringList>

class processingProject;

/// Writes every photo of the project, as its working image stands in slot 0 of its temporary file,
/// into a folder under its source name with a prefix or suffix, in one of the result formats.
/// Filled on the GUI thread, moved to a thread of its own whose started() runs doSavePreprocessed;
/// emits finished() once per run. The project's result image is never touched.
class savePreprocessedWorker : public QObject
{
    Q_OBJECT

  public:
    explicit savePreprocessedWorker(processingProject *project = nullptr);

    bool success = false;
    QString folder;                               ///< absolute, native separators
    QString prefix;                               ///< text + "_" in prefix mode
    QString suffix;                               ///< "_" + text in suffix mode
    outputFormat_t format = outputFormat_t::jpeg; ///< JPEG, TIFF, JPEG 2000, HEIC or JPEG XL
    resultEncoderOptions_t encoder;               ///< the part of the format chosen is used
    QStringList fileNames;                        ///< every output name tried, in photo order
    QList<bool> profilesInFiles;                  ///< per name: its encoder wrote the colour profile into it
    QString errorText;
    int dpi = 300;
    processingProject *project = nullptr; ///< not owned

  signals:
    void finished();

  public slots:
    void doSavePreprocessed();
};

/// The first name folder/prefix + base + suffix [+ "_k"] + extension under which no file exists.
QString freePreprocessedName(const QString &folder, const QString &prefix, const QString &base, const QString &suffix,
                             const QString &extension);
