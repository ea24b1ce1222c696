#pragma once

// What the RAW decoder's source files share: LibRaw's sub-image field, an owning pointer that
// recycles the processor, and opening by name.

#include <QString>
#include <libraw/libraw.h>
#include <memory>

// LibRaw 0.21 moved shot_select into imgdata.rawparams.
#if LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0)
#define RAW_SHOT_SELECT(raw) ((raw)->imgdata.rawparams.shot_select)
#else
#define RAW_SHOT_SELECT(raw) ((raw)->imgdata.params.shot_select)
#endif

struct rawDecoderDeleter {
    void operator()(LibRaw *raw) const
    {
        raw->recycle();
        delete raw;
    }
};
using rawDecoderPtr = std::unique_ptr<LibRaw, rawDecoderDeleter>;

inline int openRawByName(LibRaw *raw, const QString &path)
{
    // File names are UTF-8 on this platform; LibRaw's wide-name open exists only on Windows.
    return raw->open_file(path.toUtf8().constData());
}
