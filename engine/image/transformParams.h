#pragma once

#include <QMetaType>

/// Geometry correction of the crop tool: rotation, lens-style distortion, scale, perspective
/// and distortion centre. The default construction is the neutral transform. Travels through
/// queued signals under the name "transformParams_t" (register it with qRegisterMetaType).
struct transformParams_t {
    double angle = 0;             ///< rotation, degrees
    double distortionX = 0;       ///< distortion along X, slider value
    double distortionY = 0;       ///< distortion along Y, slider value
    double distortionFactorX = 0; ///< strength exponent of the X distortion, slider value
    double distortionFactorY = 0; ///< strength exponent of the Y distortion, slider value
    double scale = 1.0;           ///< scale factor
    double perspectiveX = 0;      ///< perspective along X, slider value
    double perspectiveY = 0;      ///< perspective along Y, slider value
    double centerX = 0.5;         ///< distortion centre, fraction of the image width
    double centerY = 0.5;         ///< distortion centre, fraction of the image height
};

Q_DECLARE_METATYPE(transformParams_t)
