#pragma once

#include "engine/core/mallocBlock.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/output/resultEncoders.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/resultSaveSettings.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class processingProject;
class stagedFile;

/// A newly allocated 16-bit RGB buffer of newWidth x newHeight scaled smoothly from width x height
/// (aspect ratio ignored), or null on failure; the caller frees it with std::free.
uint16_t *resizeRgb16(const uint16_t *buffer, int width, int height, int newWidth, int newHeight);

/// Turns the current job into one encoded result file as its settings say, written to a staged
/// temporary file of the settings' fileName (committed by the finishing step, once the metadata is in): renders the
/// full-size result (or copies the filtered one), converts it to the chosen colour space, overlays
/// the user logo, resizes it and hands it to the format's encoder. Filled on the GUI thread, moved
/// to a thread of its own whose started() runs doSaveResult; emits finished() once per run. Never
/// talks to the user: a failure is a false success, an optional errorText and debug log lines.
class saveResultWorker : public QObject
{
    Q_OBJECT

  public:
    /// Renders every enabled layer at full size into the project's 16-bit result image, taking the
    /// tone-mapping lock itself; false when it could not or the run was cancelled (run may be null).
    using fullRenderFunction_t = std::function<bool(processingProject *project, const runContext_t *run)>;
    /// The tone-mapping engine's full render unless replaced (tests feed known results); an empty
    /// function makes a save that needs a render fail.
    static void setFullRenderFunction(fullRenderFunction_t function);
    /// The render in use, so that a replacement can be undone.
    static fullRenderFunction_t fullRenderFunction();

    /// Makes the opaque 32-bit image of the JPEG and PNG path; a null image counts as an allocation
    /// failure. Empty: QImage(width, height, Format_RGB32). Tests use it to inject a failure.
    using imageAllocator_t = std::function<QImage(int width, int height)>;
    static void setImageAllocator(imageAllocator_t function);

    explicit saveResultWorker(processingProject *project = nullptr, const resultSaveSettings_t &settings = {});
    ~saveResultWorker() override;

    /// The run whose cancel stops the full render (nothing is then written) and whose progress
    /// the render and the encoding advance.
    runContext_t run;

    bool success = false;
    /// The project's result image already holds the full-size render of the current settings (a
    /// caller that rendered it as a step of its own): it is saved without rendering it again.
    bool resultRendered = false;
    resultSaveSettings_t settings;
    QString errorText;
    /// Why the file could not be written, as the system words it ("No space left on device");
    /// empty when the failure was no file error (memory, rendering).
    QString failureCause;
    /// The written result under its temporary name after a successful run, for the finishing step
    /// to complete and commit; removed with the worker when it was not committed.
    std::unique_ptr<stagedFile> staged;
    /// Size of the picture in the written file (after any resize), set by a successful run.
    int writtenWidth = 0, writtenHeight = 0;
    /// The encoder wrote the result's colour profile into the file (HEIC, JPEG XL).
    bool profileInFile = false;
    processingProject *project = nullptr; ///< not owned

    /// What finishing the written file needs: the settings' metadata choices, the written size and
    /// the project's metadata source. Only after a successful run.
    resultFinishRequest_t finishRequest() const;

  signals:
    void finished();

  public slots:
    void doSaveResult();

  private:
    /// The 16-bit RGB picture a save encodes: the full render's output, which the project owns, or
    /// a copy or a resized picture that is the save's own and goes with it.
    struct picture_t {
        uint16_t *pixels = nullptr;
        int width = 0, height = 0;
        mallocBlock_t<uint16_t> own; ///< pixels when they are the save's own
        /// The save's own block becomes the picture; an earlier own one goes.
        void take(uint16_t *block, int blockWidth, int blockHeight)
        {
            own.reset(block);
            pixels = block;
            width = blockWidth;
            height = blockHeight;
        }
    };
    bool saveResult(picture_t &picture);
    bool writeQtImage(uint16_t *buffer, int width, int height);
};
