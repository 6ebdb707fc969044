#pragma once

#include <avif/avif.h>
#include <libheif/heif.h>

namespace tessarin {

// libheif and libavif, with the HEVC and AV1 codecs behind them, take about 7 MiB of a
// process's memory and a part of its start once they are linked in, in every run, also
// one that never sees a HEIC or AVIF picture. They are therefore loaded (dlopen) when the
// first picture of theirs needs them, and called through these tables of the functions
// the program uses. Another version of a library with the same binary interface (soname)
// serves as well as the one the program was built with.

#define TESSARIN_LIBHEIF_FUNCTIONS(X)                                                              \
    X(heif_context_add_XMP_metadata)                                                               \
    X(heif_context_add_exif_metadata)                                                              \
    X(heif_context_alloc)                                                                          \
    X(heif_context_encode_image)                                                                   \
    X(heif_context_free)                                                                           \
    X(heif_context_get_encoder_for_format)                                                         \
    X(heif_context_get_primary_image_handle)                                                       \
    X(heif_context_read_from_file)                                                                 \
    X(heif_context_read_from_memory_without_copy)                                                  \
    X(heif_context_set_maximum_image_size_limit)                                                   \
    X(heif_context_write)                                                                          \
    X(heif_decode_image)                                                                           \
    X(heif_decoding_options_alloc)                                                                 \
    X(heif_decoding_options_free)                                                                  \
    X(heif_encoder_release)                                                                        \
    X(heif_encoder_set_lossy_quality)                                                              \
    X(heif_encoding_options_alloc)                                                                 \
    X(heif_encoding_options_free)                                                                  \
    X(heif_have_decoder_for_format)                                                                \
    X(heif_have_encoder_for_format)                                                                \
    X(heif_image_add_plane)                                                                        \
    X(heif_image_create)                                                                           \
    X(heif_image_get_bits_per_pixel)                                                               \
    X(heif_image_get_bits_per_pixel_range)                                                         \
    X(heif_image_get_chroma_format)                                                                \
    X(heif_image_get_colorspace)                                                                   \
    X(heif_image_get_height)                                                                       \
    X(heif_image_get_nclx_color_profile)                                                           \
    X(heif_image_get_plane)                                                                        \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_image_get_width)                                                                        \
    X(heif_image_has_channel)                                                                      \
    X(heif_image_handle_get_chroma_bits_per_pixel)                                                 \
    X(heif_image_handle_get_color_profile_type)                                                    \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_handle_get_ispe_height)                                                           \
    X(heif_image_handle_get_ispe_width)                                                            \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                            \
    X(heif_image_handle_get_luma_bits_per_pixel)                                                   \
    X(heif_image_handle_get_metadata)                                                              \
    X(heif_image_handle_get_metadata_content_type)                                                 \
    X(heif_image_handle_get_metadata_size)                                                         \
    X(heif_image_handle_get_nclx_color_profile)                                                    \
    X(heif_image_handle_get_number_of_metadata_blocks)                                             \
    X(heif_image_handle_get_raw_color_profile)                                                     \
    X(heif_image_handle_get_raw_color_profile_size)                                                \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_has_alpha_channel)                                                         \
    X(heif_image_handle_is_premultiplied_alpha)                                                    \
    X(heif_image_handle_release)                                                                   \
    X(heif_image_release)                                                                          \
    X(heif_image_set_raw_color_profile)                                                            \
    X(heif_init)                                                                                   \
    X(heif_nclx_color_profile_free)

#define TESSARIN_LIBAVIF_FUNCTIONS(X)                                                              \
    X(avifDecoderCreate)                                                                           \
    X(avifDecoderDestroy)                                                                          \
    X(avifDecoderNextImage)                                                                        \
    X(avifDecoderParse)                                                                            \
    X(avifDecoderSetIOMemory)                                                                      \
    X(avifImageYUVToRGB)                                                                           \
    X(avifRGBImageSetDefaults)

#define TESSARIN_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;

struct LibheifFunctions {
    TESSARIN_LIBHEIF_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct LibavifFunctions {
    TESSARIN_LIBAVIF_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

#undef TESSARIN_DECLARE_FUNCTION

// The loaded library (initialised: heif_init has run), or none when it or one of its
// functions is missing on this system. The first call loads it; later calls, from any
// thread, return the same answer.
const LibheifFunctions* libheifOrNone();
const LibavifFunctions* libavifOrNone();

// The same for code that runs only once the library is known to be there (after a
// successful libheifOrNone(), or on objects the library made): raises tessarin::Error
// when it is missing.
const LibheifFunctions& libheif();
const LibavifFunctions& libavif();

} // namespace tessarin
