#pragma once

#include <emf2svg.h>
#include <gif_lib.h>
#include <libyuv/convert_argb.h>
#include <tiffio.h>

namespace tessarin {

// The libraries that serve one format each: giflib (GIF), libtiff with the codecs behind it
// (TIFF), libemf2svg (EMF) and libyuv (the Y'CbCr of HEIC and AVIF pictures). As the HEIC and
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

#define TESSARIN_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;

struct GiflibFunctions {
    TESSARIN_GIFLIB_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct LibtiffFunctions {
    TESSARIN_LIBTIFF_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

struct Emf2svgFunctions {
    TESSARIN_EMF2SVG_FUNCTIONS(TESSARIN_DECLARE_FUNCTION)
};

#undef TESSARIN_DECLARE_FUNCTION

// libyuv's conversions and the tables of the matrices the program converts with.
struct LibyuvFunctions {
    decltype(&libyuv::I420ToRGB24Matrix) I420ToRGB24Matrix = nullptr;
    decltype(&libyuv::I422ToRGB24Matrix) I422ToRGB24Matrix = nullptr;
    decltype(&libyuv::I444ToRGB24Matrix) I444ToRGB24Matrix = nullptr;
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
const LibyuvFunctions& libyuvFunctions();

} // namespace tessarin
