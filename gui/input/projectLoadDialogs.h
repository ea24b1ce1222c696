#pragma once

#include <QObject>

#include <functional>

class fitsLoadOptions;
class hdrLoadOptions;
class processingProject;
class rawLoadOptions;

/// How the window side makes each load-option dialog of a project. Each dialog's subsystem installs
/// its maker at start-up (installRawLoadOptions and its peers); tests install their own. A maker that
/// is empty, or returns null, leaves the dialog null, and every use checks for that.
struct loadDialogMakers_t {
    std::function<rawLoadOptions *(processingProject *project)> raw;
    std::function<hdrLoadOptions *()> hdr;
    std::function<fitsLoadOptions *(processingProject *project)> fits;
};

/// The makers every project's dialogs are made with.
loadDialogMakers_t &loadDialogMakers();

/// The load-option dialogs of one project. The engine project keeps only the plain values a load
/// reads (its hdrLoad, the choices handed to each photo); the dialogs that show and edit them are
/// the window's, and this object holds them for the project: a child of the project, found from it,
/// deleted with it (through the project's deleteDialogs hook, while the project is still whole).
/// Each dialog is made on first use: a run that never loads such a file never pays for building it.
/// GUI thread only.
class projectLoadDialogs : public QObject
{
    Q_OBJECT
  public:
    /// The holder of the project's dialogs, made now if there is none (null for a null project).
    static projectLoadDialogs *of(processingProject *project);
    /// The holder, or null while none of the project's dialogs was asked for.
    static projectLoadDialogs *find(const processingProject *project);
    ~projectLoadDialogs() override;

    /// The dialog, made now if it was not yet (null when no maker is installed).
    rawLoadOptions *rawDialog();
    hdrLoadOptions *hdrDialog();
    fitsLoadOptions *fitsDialog();

    /// The dialogs made so far (null until first needed, or without a maker).
    rawLoadOptions *raw = nullptr;
    hdrLoadOptions *hdr = nullptr;
    fitsLoadOptions *fits = nullptr;

  private:
    explicit projectLoadDialogs(processingProject *project);
    processingProject *project;
};

/// The RAW dialog the project made so far, null when none (the holder is not made for the question).
rawLoadOptions *madeRawLoadOptions(const processingProject *project);
/// The same for the HDR and FITS dialogs.
hdrLoadOptions *madeHdrLoadOptions(const processingProject *project);
fitsLoadOptions *madeFitsLoadOptions(const processingProject *project);

/// Hands the project's hooks the deletion of its dialogs and the reset of their calibration frames.
/// Called by every dialog's installer; installing twice changes nothing.
void installProjectLoadDialogs();
