/*
 * Saves a project's ghost mask as a text header followed by raw bytes, and loads such a file into
 * a project whose photo order, codes or preview size may differ. The header ends at a blank line
 * with the first mask byte right behind it, so the writer's layout and the reader's line loop must
 * change together. File names tie photos to codes: the project's names go through
 * ghostMaskFileName on both sides, and the reader evens out case and suffix with comparableName.
 * readGhostMaskFile finishes its checks and reads the whole block before it touches the mask.
 */
#include "engine/hdr/ghostMaskFile.h"

#include "engine/core/fileSystem.h"
#include "engine/core/version.h"
#include "engine/hdr/antiGhost.h"
#include "engine/image/processingProject.h"
#include "engine/platform/wideFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char *const productName = "Lumetra";
/// Longest header line read (a photo line holds a file name of up to 4,096 bytes or so).
constexpr int headerLineBytes = 4096;
// Enough for the longest header the reader accepts: 5 fixed lines, 200 photo lines and the blank
// line make 206.
constexpr int maxHeaderLines = 206;

QString tr(const char *text)
{
    return QCoreApplication::translate("ghostMaskFile", text);
}

/// Photo name as the reader compares it: lower case, without a trailing "-lmpx".
QString comparableName(QString name)
{
    // Lowering the case first lets the suffix test match in any case: "IMG_1.JPG-LMPX" becomes
    // "img_1.jpg".
    name = name.toLower();
    if (name.endsWith("-lmpx"))
        name.chop(5);
    return name;
}
} // namespace

QByteArray ghostMaskFileName(const QString &path)
{
    QByteArray name = QFileInfo(path).fileName().toLocal8Bit();
    // A quote inside the name would end it early for the reader, which looks for the next quote,
    // and a line break would split the photo's line in two.
    for (char &c : name)
        if (c == '"' || c == '\r' || c == '\n')
            c = '_';
    return name;
}

bool writeGhostMaskFile(const QString &path, processingProject *project, QString *error)
{
    const QString failed = tr("Failed to write to file: %1.").arg(path);
    const pyramidLevel_t &level = project->images.ghostMask.levels[0];
    const int pw = project->previewWidth, ph = project->previewHeight;
    const int64_t bytes = int64_t(pw) * ph;
    // The write below takes previewWidth x previewHeight bytes from the level, so the level must
    // hold at least that many.
    if (!level.ucData || bytes <= 0 || level.allocated < bytes) {
        *error = failed;
        return false;
    }
    // Written in place, as always, but only into a regular file: opening a FIFO would wait for a
    // reader, and a device would take the mask.
    QString destination;
    if (!replaceableTarget(path, destination)) {
        *error = failed;
        return false;
    }
    FILE *file = platformOpenFile(destination, "wb");
    if (!file) {
        *error = failed;
        return false;
    }
    std::fprintf(file, "%s %s, anti-ghosting mask\n", productName, LUMETRA_VERSION);
    std::fprintf(file, "File version = %d\n", 3);
    std::fprintf(file, "Size = %d x %d\n", pw, ph);
    std::fprintf(file, "Compression = %d\n", 0);
    std::fprintf(file, "Image count = %d\n", int(project->photos.size()));
    for (const imageInfo_t *photo : project->photos)
        std::fprintf(file, "\"%s\" %d\n", ghostMaskFileName(photo->path).constData(), ghostPhotoCode(photo->id));
    // The reader ends the header at the first line shorter than four characters, which is this
    // one. Without it the mask bytes would be read as photo lines.
    std::fprintf(file, "\n");
    // The mask is written as one item, so a short write returns 0; ferror catches a header line
    // that failed earlier.
    bool ok = !std::ferror(file) && std::fwrite(level.ucData, size_t(bytes), 1, file) == 1;
    // fclose stands before ok so that the file is closed even after a failure. Its own result
    // counts too, since buffered bytes may only be written out here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        *error = failed;
    return ok;
}

bool readGhostMaskFile(const QString &path, processingProject *project, QString *error)
{
    const QString failed = tr("Failed to read file: %1.").arg(path);
    const QString badVersion = tr("Unsupported file version.");
    const QString wrongSize = tr("Wrong size! Mask does not fit this image.");
    ownedFile_t file(platformOpenFile(path, "rb"));
    if (!file) {
        *error = failed;
        return false;
    }
    const int w = project->width, h = project->height;
    const int pw = project->previewWidth, ph = project->previewHeight;
    int fileWidth = 0, fileHeight = 0;
    bool photoLines = false;
    std::vector<std::pair<QString, int>> entries;
    std::vector<char> line(headerLineBytes + 2);
    for (int count = 0; count < maxHeaderLines; ++count) {
        // The blank line is consumed by this read, which leaves the file position at the first
        // mask byte.
        if (!std::fgets(line.data(), int(line.size()), file.get()) || std::strlen(line.data()) < 4)
            break;
        const char *text = line.data();
        if (std::strstr(text, "File version =")) {
            int version = 0;
            if (std::sscanf(text, "File version = %d\n", &version) != 1 || version != 3) {
                *error = badVersion;
                return false;
            }
        } else if (std::strstr(text, "Size =")) {
            if (std::sscanf(text, "Size = %d x %d\n", &fileWidth, &fileHeight) != 2) {
                *error = wrongSize;
                return false;
            }
            // A size other than the current preview's passes when this divisor gives it. For a
            // 6000 x 4000 image the divisor is 6000 / 1400 + 1 = 5, and 5999 / 5 + 1 = 1200 with
            // 3999 / 5 + 1 = 800 lets a 1200 x 800 mask in.
            const int divisor = std::max(w, h) / 1400 + 1;
            const bool current = fileWidth == pw && fileHeight == ph;
            const bool older =
                w > 0 && h > 0 && fileWidth == (w - 1) / divisor + 1 && fileHeight == (h - 1) / divisor + 1;
            if (!current && !older) {
                *error = wrongSize;
                return false;
            }
        } else if (std::strstr(text, "Compression =")) {
        } else if (std::strstr(text, "Image count =")) {
            int images = 0;
            if (std::sscanf(text, "Image count = %d\n", &images) != 1 || images < 1 || images > 200) {
                *error = badVersion + "\n\n" + tr("(Bad image count)");
                return false;
            }
            // From here on, a line that matches none of the headings is taken as a photo line.
            photoLines = true;
        } else if (photoLines) {
            const char *close = std::strchr(text + 1, '"');
            // Codes index the 256-entry table built further down, and 0 is kept for "no ghost", so
            // only 1 to 255 are accepted.
            int code = 0;
            if (!close || std::sscanf(close + 1, "%d", &code) != 1 || code < 1 || code > 255) {
                *error = badVersion + "\n\n" + tr("(Bad data)");
                return false;
            }
            // The name lies between the quotes: with "a.jpg" the closing quote is at index 6,
            // which leaves 6 - 1 = 5 bytes.
            const QString name = QString::fromUtf8(text + 1, int(close - text - 1));
            entries.emplace_back(comparableName(name), code);
        }
    }

    const QList<imageInfo_t *> &photos = project->photos.list();
    std::vector<QString> names;
    for (const imageInfo_t *photo : photos)
        names.push_back(comparableName(QString::fromLocal8Bit(ghostMaskFileName(photo->path))));
    // One shared name is enough. Photos that the project lacks do not stop the load; their codes
    // become 0 in the table, so their regions are dropped.
    const bool anyMatch = std::any_of(entries.begin(), entries.end(), [&](const auto &entry) {
        return std::find(names.begin(), names.end(), entry.first) != names.end();
    });
    if (!anyMatch) {
        *error = tr("Deghosting mask is not suitable for the current image sequence. File names do not match.");
        return false;
    }

    // The block is read only once its size is known to fit the current full-size image.
    pyramidLevel_t &level = project->images.ghostMask.levels[0];
    const int64_t previewPixels = int64_t(pw) * ph;
    // A header without a size line leaves both sizes at 0 and ends here. Holding the sizes to w
    // and h also bounds the allocation below.
    if (fileWidth < 1 || fileHeight < 1 || fileWidth > w || fileHeight > h || !level.ucData || pw < 1 || ph < 1 ||
        level.width != pw || level.height != ph || level.allocated < previewPixels) {
        *error = failed;
        return false;
    }
    // The smallest whole divisor that brings the image down to the file's size: 6000 x 4000
    // against 1200 x 800 gives max(4, 4) + 1 = 5. The test after it divides again and demands both
    // sides exactly, as one divisor must serve both.
    const int r = std::max((w - 1) / fileWidth, (h - 1) / fileHeight) + 1;
    if (fileWidth != (w - 1) / r + 1 || fileHeight != (h - 1) / r + 1) {
        *error = failed;
        return false;
    }
    const size_t bytes = size_t(fileWidth) * size_t(fileHeight);
    std::vector<uint8_t> data(bytes);
    // A file cut short fails here, while the project's mask is still unchanged.
    if (std::fread(data.data(), bytes, 1, file.get()) != 1) {
        *error = failed;
        return false;
    }
    file.reset();

    // Codes without an entry turn into 0, and 0 itself stays 0. If the file gave a.jpg code 3 and
    // that photo now has code 7, table[3] is 7. Among photos with equal names the first in the
    // list is taken.
    uint8_t table[256] = {};
    for (const auto &entry : entries) {
        const auto found = std::find(names.begin(), names.end(), entry.first);
        if (found != names.end())
            table[entry.second] = uint8_t(ghostPhotoCode(photos[int(found - names.begin())]->id));
    }
    const int64_t d = std::max(project->previewDivisor, 1);
    uint8_t *mask = level.ucData;
    for (int y = 0; y < ph; ++y) {
        // Goes from preview row to full-size row to file row: with d = 4 and r = 5, row 10 is
        // full-size row 40 and file row 8. The cap keeps the index inside the block, and the
        // 64-bit d keeps the product from overflowing.
        const int64_t fy = std::min<int64_t>(y * d / r, fileHeight - 1);
        for (int x = 0; x < pw; ++x) {
            const int64_t fx = std::min<int64_t>(x * d / r, fileWidth - 1);
            mask[int64_t(y) * pw + x] = table[data[size_t(fy * fileWidth + fx)]];
        }
    }
    return true;
}
