#pragma once

#include "engine/road/unattendedRoad.h"

#include <QString>

class processingProject;
class processingRoad;
class roadReporter;

/// The automatic run ("--auto"), with a window or without: the photos (or a project file) loaded, the Generate HDR
/// dialog's automatic tuning, the HDR file's folder, the picture's automatic name and its save
/// choices, the merge and, unless the run ends with the HDR image, the tone mapping and the save.
/// Whoever starts it only watches: the road's reporter hears what happens and answers its questions
/// (the window with its own answers, a run without one with the unattended reporter), and the
/// caller's cancel token, the road's, stops it. The run's order of steps is this class's alone.
class automaticRun
{
  public:
    /// The run on road, whose project is project and holds no photos yet; the road's settings are
    /// replaced by the run's (runSettings). The request, road, project and reporter must outlive the
    /// run; the reporter is the road's.
    automaticRun(const unattendedRequest_t &request, processingRoad *road, processingProject *project,
                 roadReporter *reporter);

    /// The whole run; true when it came to its end (the picture saved, or the HDR image made when no
    /// tone mapping is asked). A run that stopped told the reporter why. Runs on any one thread.
    bool run();
    /// The picture's path once saved; empty before, or when the run saved none.
    const QString &savedPicture() const { return saved; }

    /// Whether the settings file the run names, if any, is one it can read: a run with no one
    /// watching must not go on with other settings than it was told to use. False told the
    /// reporter why. Called before the run's project is made.
    static bool settingsFileUsable(const unattendedRequest_t &request, roadReporter *reporter);
    /// What the road of the run does: the merge as asked, the HDR file's colour space as the options
    /// chose it, and the tone-mapping settings named, else the starting settings the options name.
    static roadSettings_t runSettings(const unattendedRequest_t &request);
    /// The project file among the inputs that the run loads instead of photos: the first one, as
    /// the window's photo import takes it; empty when there is none.
    static QString projectInput(const QStringList &inputs);

  private:
    /// A project file into the run's empty project, as the window's project load brings it, less
    /// the panels: its photos through the road's load, its ghost mask and HDR image, the exposure
    /// values, layers, options and response curve. The road then stands at the photos loaded, or
    /// at the HDR image when the file holds one. False told the reporter why.
    bool loadProject(const QString &path);
    /// The HDR file's folder settled once the photos are in, as the merge of a bracket starts.
    bool hdrFileSettled();
    /// The picture's automatic name and its save choices, once the photos are known.
    roadSettings_t pictureSettings();

    const unattendedRequest_t request;
    processingRoad *road;
    processingProject *project;
    roadReporter *reporter;
    QString saved;
};
