// Stand-ins for the libheif functions this program calls: libheif (and the HEVC and AV1 codecs it
// loads) is opened on the first call instead of at program start.
#include "engine/input/codecLibraries.h"

#include <libheif/heif.h>
#include <libheif/heif_version.h>

// The top byte of the numeric version is the major version. Building against headers of another
// major version stops here, since their declarations need not fit the library opened at run time.
static_assert(LIBHEIF_NUMERIC_VERSION >> 24 == 1, "the library file name below is that of libheif 1");

lazyLibrary &heifLibrary()
{
    // A function-local static is built on the first call, once even when several threads arrive
    // together, so the order in which other static objects are built does not matter.
    static lazyLibrary library("libheif.so.1", "HEIC, HEIF and AVIF");
    return library;
}

namespace
{
heif_error missingLibraryError()
{
    // The message is a string literal, so the pointer stays valid however long a caller keeps the
    // error.
    return {heif_error_Unsupported_feature, heif_suberror_Unspecified, "libheif is not available"};
}
} // namespace

struct heif_context *heif_context_alloc()
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_alloc, nullptr);
}

struct heif_error heif_context_encode_image(struct heif_context *a0, const struct heif_image *a1,
                                            struct heif_encoder *a2, const struct heif_encoding_options *a3,
                                            struct heif_image_handle **a4)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_encode_image, missingLibraryError(), a0, a1, a2, a3, a4);
}

// A void function has no result, so the third macro argument is empty. Its comma must stay, or a0
// would be taken for the result.
void heif_context_free(struct heif_context *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_free, /* nothing */, a0);
}

struct heif_error heif_context_get_encoder_for_format(struct heif_context *a0, enum heif_compression_format a1,
                                                      struct heif_encoder **a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_encoder_for_format, missingLibraryError(), a0, a1, a2);
}

struct heif_error heif_context_get_image_handle(struct heif_context *a0, heif_item_id a1, struct heif_image_handle **a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_image_handle, missingLibraryError(), a0, a1, a2);
}

// With 0, openFrame skips its search of the further images and stays with the primary one.
int heif_context_get_number_of_top_level_images(struct heif_context *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_number_of_top_level_images, 0, a0);
}

// The error makes openFile return false, as an unreadable file does.
struct heif_error heif_context_read_from_file(struct heif_context *a0, const char *a1,
                                              const struct heif_reading_options *a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_read_from_file, missingLibraryError(), a0, a1, a2);
}

struct heif_error heif_context_write(struct heif_context *a0, struct heif_writer *a1, void *a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_write, missingLibraryError(), a0, a1, a2);
}

// On an error heifDecoder::read logs the message and returns readCopyFailed, not readFailed.
struct heif_error heif_decode_image(const struct heif_image_handle *a0, struct heif_image **a1, enum heif_colorspace a2,
                                    enum heif_chroma a3, const struct heif_decoding_options *a4)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_decode_image, missingLibraryError(), a0, a1, a2, a3, a4);
}

void heif_encoder_release(struct heif_encoder *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_encoder_release, /* nothing */, a0);
}

struct heif_error heif_encoder_set_lossy_quality(struct heif_encoder *a0, int a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_encoder_set_lossy_quality, missingLibraryError(), a0, a1);
}

// Null has to be handled by the caller, as after a failed allocation.
struct heif_encoding_options *heif_encoding_options_alloc()
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_encoding_options_alloc, nullptr);
}

void heif_encoding_options_free(struct heif_encoding_options *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_encoding_options_free, /* nothing */, a0);
}

struct heif_error heif_image_add_plane(struct heif_image *a0, enum heif_channel a1, int a2, int a3, int a4)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_add_plane, missingLibraryError(), a0, a1, a2, a3, a4);
}

struct heif_error heif_image_set_raw_color_profile(struct heif_image *a0, const char *a1, const void *a2, size_t a3)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_set_raw_color_profile, missingLibraryError(), a0, a1, a2, a3);
}

struct heif_error heif_image_create(int a0, int a1, enum heif_colorspace a2, enum heif_chroma a3,
                                    struct heif_image **a4)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_create, missingLibraryError(), a0, a1, a2, a3, a4);
}

// 0 lies below the 8 bits the decoder accepts, so it refuses the image instead of shifting by a
// wrong amount.
int heif_image_get_bits_per_pixel_range(const struct heif_image *a0, enum heif_channel a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_get_bits_per_pixel_range, 0, a0, a1);
}

// 0 never matches the height read() expects, which it has already checked to be positive.
int heif_image_get_height(const struct heif_image *a0, enum heif_channel a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_get_height, 0, a0, a1);
}

uint8_t *heif_image_get_plane(struct heif_image *a0, enum heif_channel a1, int *a2)
{
    // Test the plane for null before using the stride in a2.
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_get_plane, nullptr, a0, a1, a2);
}

// The decoder starts its stride at 0 and tests the plane first, so null ends in its "Unsupported
// pixel format" refusal.
const uint8_t *heif_image_get_plane_readonly(const struct heif_image *a0, enum heif_channel a1, int *a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_get_plane_readonly, nullptr, a0, a1, a2);
}

int heif_image_get_width(const struct heif_image *a0, enum heif_channel a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_get_width, 0, a0, a1);
}

// A height of 0 is refused by probe and by limitDecodeToStatedSize.
int heif_image_handle_get_height(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_height, 0, a0);
}

// 0 is not above 8, so the decoder would ask for the 8-bit layout; the decode call that follows
// reports the failure.
int heif_image_handle_get_luma_bits_per_pixel(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_luma_bits_per_pixel, 0, a0);
}

struct heif_error heif_image_handle_get_thumbnail(const struct heif_image_handle *a0, heif_item_id a1,
                                                  struct heif_image_handle **a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_thumbnail, missingLibraryError(), a0, a1, a2);
}

int heif_image_handle_get_width(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_width, 0, a0);
}

// The decoder's session calls this only for handles it was given, so it is not reached with null
// from there.
void heif_image_handle_release(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_release, /* nothing */, a0);
}

void heif_image_release(const struct heif_image *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_release, /* nothing */, a0);
}

struct heif_error heif_context_get_primary_image_handle(struct heif_context *a0, struct heif_image_handle **a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_primary_image_handle, missingLibraryError(), a0, a1);
}

// openFrame stops on the error, so its initial ID of 0 is not used as an image.
struct heif_error heif_context_get_primary_image_ID(struct heif_context *a0, heif_item_id *a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_primary_image_ID, missingLibraryError(), a0, a1);
}

// The result is the number of IDs written, and the decoder shrinks its list to it; 0 leaves the
// list empty and the primary image chosen.
int heif_context_get_list_of_top_level_image_IDs(struct heif_context *a0, heif_item_id *a1, int a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_get_list_of_top_level_image_IDs, 0, a0, a1, a2);
}

// 0 reads as "no thumbnail stored", and heifDecoder::thumbnail returns false.
int heif_image_handle_get_list_of_thumbnail_IDs(const struct heif_image_handle *a0, heif_item_id *a1, int a2)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_list_of_thumbnail_IDs, 0, a0, a1, a2);
}

// The limit belongs to the context and has to be set before the decode it should bound. Nothing is
// returned, so a caller cannot tell from this call whether it took effect.
void heif_context_set_maximum_image_size_limit(struct heif_context *a0, int a1)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_context_set_maximum_image_size_limit, /* nothing */, a0, a1);
}

// The decoder takes the largest of the shown and stored sizes, so 0 here leaves the shown size to
// decide: 4000 x 3000 with stored sizes of 0 still gives 4000.
int heif_image_handle_get_ispe_width(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_ispe_width, 0, a0);
}

int heif_image_handle_get_ispe_height(const struct heif_image_handle *a0)
{
    LAZY_LIBRARY_CALL(heifLibrary(), heif_image_handle_get_ispe_height, 0, a0);
}
