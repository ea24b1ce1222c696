#pragma once

#include <QString>
#include <cstdint>

/// Shown for a library that this build does not link or that could not be opened.
extern const QString libraryNotLinked;

/// Little CMS's encoded version K (e.g. 2140) as "K/1000.(K%1000)/10.K%10" ("2.14.0").
QString lcmsVersionText(int encoded);
/// libjxl's version number v (major * 1000000 + minor * 1000 + patch) as text; libraryNotLinked for 0
/// (the library could not be opened).
QString jxlVersionText(uint32_t version);

/// The About box's versions line: "Versions:\nQt: .., LIBRAW: .., Exiftool: .., Lensfun DB: ..,\nLCMS: ..,
/// OpenEXR: .., OpenJPEG: ..\nJPEG XL: .., UltraHDR: ..", every library's version as the library
/// reports it at run time, libraryNotLinked for one the program does not have. versionsTitle is the
/// translated "Versions".
QString libraryVersionsText(const QString &versionsTitle, const QString &exiftoolVersion,
                            const QString &lensfunDbVersion);
