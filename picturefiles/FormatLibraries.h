/*
 * Gives callers typed access to the picture libraries through structs of function pointers. Each X
 * list names the functions of one library once; expanding it with the declaring macro turns it
 * into a struct of null pointers whose types come from the library's own header. An accessor such
 * as libwebp() hands out the filled struct, and calls go through its members. The inline wrappers
 * at the end add the interface version that libwebp's "...Internal" functions expect, so callers
 * need not pass it themselves.
 */
#pragma once

#include <emf2svg.h>
#include <gif_lib.h>
#include <libyuv/convert_argb.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace tessarin {

// The libraries that serve one format each: giflib (GIF), libtiff with the codecs behind it
// (TIFF), libwebp with its demux and mux parts (WebP), libemf2svg (EMF) and libyuv (the
// Y'CbCr of HEIC and AVIF pictures). As the HEIC and
// AVIF codecs (CodecLibraries.h), each is loaded (dlopen) when the first picture of its format
// needs it, so that a run that never meets one neither maps nor relocates it, and called
// through a table of the functions the program uses. Another version with the same soname
// serves as well.

#define TESSARIN_GIFLIB_FUNCTIONS(X)                                                               \
    X(DGifCloseFile)                                                                               \
    X(DGifGetExtension)                                                                            \
    X(DGifGetExtensionNext)                                                                        \
    X(DGifGetImageDesc)                                                                            \
    X(DGifGetLine)                                                                                 \
    X(DGifGetRecordType)                                                                           \
    X(DGifOpen)                                                                                    \
    X(EGifCloseFile)                                                                               \
    X(EGifOpen)                                                                                    \
    X(EGifPutImageDesc)                                                                            \
    X(EGifPutLine)                                                                                 \
    X(EGifPutScreenDesc)                                                                           \
    X(GifErrorString)                                                                              \
    X(GifFreeMapObject)                                                                            \
    X(GifMakeMapObject)

// The Ext open takes its error handler, warning handler and allocation limit from an options
// object, so that object has to be allocated and filled before the open. For the RGBA functions,
// Begin comes before Get, and End releases what Begin set up.
#define TESSARIN_LIBTIFF_FUNCTIONS(X)                                                              \
    X(TIFFClientOpenExt)                                                                           \
    X(TIFFClose)                                                                                   \
    X(TIFFGetField)                                                                                \
    X(TIFFGetFieldDefaulted)                                                                       \
    X(TIFFOpenOptionsAlloc)                                                                        \
    X(TIFFOpenOptionsFree)                                                                         \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                          \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                         \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                        \
    X(TIFFRGBAImageBegin)                                                                          \
    X(TIFFRGBAImageEnd)                                                                            \
    X(TIFFRGBAImageGet)                                                                            \
    X(TIFFRGBAImageOK)

#define TESSARIN_EMF2SVG_FUNCTIONS(X) X(emf2svg)

// libwebp's headers wrap some functions inline around "...Internal" ones that take the
// version of the interface; the tables hold those, and the wrappers below call them as the
// headers' own do.
#define TESSARIN_LIBWEBP_FUNCTIONS(X)                                                              \
    X(WebPConfigInitInternal)                                                                      \
    X(WebPDecode)                                                                                  \
    X(WebPEncode)                                                                                  \
    X(WebPFree)                                                                                    \
    X(WebPFreeDecBuffer)                                                                           \
    X(WebPGetFeaturesInternal)                                                                     \
    X(WebPGetInfo)                                                                                 \
    X(WebPInitDecoderConfigInternal)                                                               \
    X(WebPMemoryWrite)                                                                             \
    X(WebPMemoryWriterClear)                                                                       \
    X(WebPMemoryWriterInit)                                                                        \
    X(WebPPictureFree)                                                                             \
    X(WebPPictureImportBGR)                                                                        \
    X(WebPPictureInitInternal)

// Two interfaces share this list, each with its own Delete: the animation decoder and the plain
// demuxer. A chunk iterator filled by WebPDemuxGetChunk has to be released before its demuxer is
// deleted.
#define TESSARIN_LIBWEBPDEMUX_FUNCTIONS(X)                                                         \
    X(WebPAnimDecoderDelete)                                                                       \
    X(WebPAnimDecoderGetNext)                                                                      \
    X(WebPAnimDecoderNewInternal)                                                                  \
    X(WebPAnimDecoderOptionsInitInternal)                                                          \
    X(WebPDemuxDelete)                                                                             \
    X(WebPDemuxGetChunk)                                                                           \
    X(WebPDemuxGetI)                                                                               \
    X(WebPDemuxInternal)                                                                           \
    X(WebPDemuxReleaseChunkIterator)

// WebPMuxAssemble allocates the bytes it returns; they belong to the caller and are given back
// with webpDataClear below.
#define TESSARIN_LIBWEBPMUX_FUNCTIONS(X)                                                           \
    X(WebPMuxAssemble)                                                                             \
    X(WebPMuxCreateInternal)                                                                       \
    X(WebPMuxDelete)                                                                               \
    X(WebPMuxSetChunk)

// X(WebPFree) becomes "decltype(&::WebPFree) WebPFree = nullptr;". The leading :: picks the
// header's function rather than the member of the same name. Inside decltype the address is not
// evaluated, so the declaration creates no reference for the linker. The semicolon belongs to the
// macro because the lists put nothing between their entries.
#define TESSARIN_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;

// A further giflib call needs its name in the list first, or there is no member to call. The DGif
// entries serve decodeGif and the EGif ones encodeGif.
struct GiflibFunctions {
    TESSARIN_GIFLIB_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

// TIFFGetField and TIFFGetFieldDefaulted stay variadic as pointers, so the compiler does not check
// the arguments after the tag: each must have exactly the type libtiff stores for that tag.
struct LibtiffFunctions {
    TESSARIN_LIBTIFF_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct Emf2svgFunctions {
    TESSARIN_EMF2SVG_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

// WebPMemoryWrite has the signature of a picture's writer callback, so besides being called, its
// pointer can be stored in WebPPicture::writer.
struct LibwebpFunctions {
    TESSARIN_LIBWEBP_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct LibwebpdemuxFunctions {
    TESSARIN_LIBWEBPDEMUX_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct LibwebpmuxFunctions {
    TESSARIN_LIBWEBPMUX_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

#undef TESSARIN_DECLARE_FUNCTION

// libyuv's conversions and the tables of the matrices the program converts with.
struct LibyuvFunctions {
    // Written out by hand because these functions live in namespace libyuv, where the macro's
    // ::name would not find them. The three share one signature, so a wrong choice still compiles;
    // the chroma layout decides. For a 5x3 picture the chroma planes are 3x2 with I420, 3x3 with
    // I422 and 5x3 with I444.
    decltype(&libyuv::I420ToRGB24Matrix) I420ToRGB24Matrix = nullptr;
    decltype(&libyuv::I422ToRGB24Matrix) I422ToRGB24Matrix = nullptr;
    decltype(&libyuv::I444ToRGB24Matrix) I444ToRGB24Matrix = nullptr;
    // These point at data inside the library, not at functions. The choice covers both matrix and
    // range: I601 is limited range, where luma 16 is black and 235 white, while F709, JPEG and
    // V2020 take luma over the full 0 to 255.
    const libyuv::YuvConstants* kYuvF709Constants = nullptr;
    const libyuv::YuvConstants* kYuvI601Constants = nullptr;
    const libyuv::YuvConstants* kYuvJPEGConstants = nullptr;
    const libyuv::YuvConstants* kYuvV2020Constants = nullptr;
};

// The loaded library; raises tessarin::Error ("Die Bibliothek ... fehlt auf diesem System")
// when it or one of its functions is missing. The first call loads it; later calls, from any
// thread, give the same table.
const GiflibFunctions& giflib();
const LibtiffFunctions& libtiff();
const Emf2svgFunctions& libemf2svg();
const LibwebpFunctions& libwebp();
// The demux and mux parts are tables of their own, so having libwebp() succeed does not mean that
// these two will.
const LibwebpdemuxFunctions& libwebpdemux();
const LibwebpmuxFunctions& libwebpmux();
const LibyuvFunctions& libyuvFunctions();

// The wrappers of libwebp's headers, through the tables.
inline int webpConfigInit(WebPConfig* config) {
    // Fills the whole struct, so it must run before any field is set. The result is 0 when the
    // library's interface version does not fit the headers; a missing library raises an error
    // instead.
    return libwebp().WebPConfigInitInternal(config, WEBP_PRESET_DEFAULT, 75.f,
                                            WEBP_ENCODER_ABI_VERSION);
}
// Clears the picture, so width, height and writer are set afterwards. It also has to come before
// an import or WebPPictureFree, which rely on the struct's pointers being valid or null.
inline int webpPictureInit(WebPPicture* picture) {
    return libwebp().WebPPictureInitInternal(picture, WEBP_ENCODER_ABI_VERSION);
}
inline VP8StatusCode webpGetFeatures(const uint8_t* data, size_t size,
                                     WebPBitstreamFeatures* features) {
    // Reads the headers at the start of the data, not the pixels. Success is VP8_STATUS_OK, which
    // is zero, the reverse of the init wrappers here, where zero means failure.
    return libwebp().WebPGetFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
}
inline int webpInitDecoderConfig(WebPDecoderConfig* config) {
    // Resets input, output and options together, so decoding options are set after this call;
    // features read into the struct earlier would be lost.
    return libwebp().WebPInitDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
}
inline WebPDemuxer* webpDemux(const WebPData* data) {
    // The 0 refuses incomplete files, which give null, and nullptr means that no parsing state is
    // reported. The demuxer points into data->bytes instead of copying them, so they must outlive
    // it.
    return libwebpdemux().WebPDemuxInternal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
}
inline int webpAnimDecoderOptionsInit(WebPAnimDecoderOptions* options) {
    return libwebpdemux().WebPAnimDecoderOptionsInitInternal(options, WEBP_DEMUX_ABI_VERSION);
}
inline WebPAnimDecoder* webpAnimDecoderNew(const WebPData* data,
                                           const WebPAnimDecoderOptions* options) {
    // Null options mean the library's defaults. As with the demuxer, the bytes must stay in place
    // until WebPAnimDecoderDelete; the result is null on failure.
    return libwebpdemux().WebPAnimDecoderNewInternal(data, options, WEBP_DEMUX_ABI_VERSION);
}
inline WebPMux* webpMuxCreate(const WebPData* bitstream, int copyData) {
    // With copyData 0 the mux refers to the caller's bytes, which then have to live until
    // WebPMuxDelete; with 1 it keeps its own copy.
    return libwebpmux().WebPMuxCreateInternal(bitstream, copyData, WEBP_MUX_ABI_VERSION);
}
inline void webpDataClear(WebPData* data) {
    // For bytes that libwebp allocated, as WebPMuxAssemble does; memory from elsewhere must not
    // come here. The cast is needed because the field is const while WebPFree takes a plain
    // pointer. Resetting the struct afterwards makes a second call free null, which does nothing.
    libwebp().WebPFree(const_cast<uint8_t*>(data->bytes));
    *data = WebPData{nullptr, 0};
}

} // namespace tessarin
