#pragma once

#include <csetjmp>
#include <cstdio>

#include <QByteArray>

#include <jpeglib.h>

#include "core/Error.h"

// The one glue between this program and libjpeg-turbo, for the reader, the writer and the
// lossless road. libjpeg reports an error by calling a function that must not return; here
// that function jumps back (longjmp) into LibraryCall::run(), which raises
// tessarin::Error("JPEG error: <the library's text>"). Only run() holds a setjmp, so no other
// code of the program deals with jumps.
//
// What the jump asks of the code run() runs: no frame an error can leave (the body and
// whatever it calls on the way to the library) holds an object with a destructor, since
// the jump skips destructors. Objects with destructors belong in the caller's frame,
// outside the body.
//
// Who owns what: the caller owns the LibraryCall and the objects tied to it (Decompressor,
// Compressor), declared after the call so that they go first; the bytes read from and the
// array written to belong to the caller and outlive the reading or writing. Everything lives
// on the calling thread; nothing here is global.
namespace tessarin::jpeg {

// What a warning of the library (a fault it can read past: data that ends early, a damaged
// marker, a code no table has) does to the call.
enum class WarningPolicy {
    // Dropped: what the library made of the input is all the caller needs (the writer).
    Ignore,
    // Only the warning of a file that ends early fails: the library would fill the rest with
    // grey and report success, and a picture cut in half must not pass for a whole one. The
    // others are dropped, as a viewer shows such a file (the reader).
    FailOnEarlyEnd,
    // Every warning fails: the lossless road copies data it does not look at, so it takes
    // only files the library reads cleanly.
    FailOnAny,
};

class LibraryCall {
public:
    // scanLimit > 0: a decompressor of this call fails at the first scan beyond it, before
    // reading that scan (a damaged or hostile progressive file with thousands of tiny scans
    // would take minutes); 0: no limit.
    explicit LibraryCall(WarningPolicy warnings, int scanLimit = 0);
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // Runs body(); a library error, a warning the policy fails on or a scan over the limit
    // ends it where it stands and raises Error("JPEG error: <text>"). C++ exceptions of the
    // body pass as they are (never from within a library callback).
    template <typename Body> void run(const Body& body) {
        if (!guarded(&invoke<Body>, &body))
            throw failure();
    }

    // The library's text of the first warning the policy let pass (data it read past: a
    // segment that ends early, stray bytes, a code no table has), for the caller to tell
    // the picture is damaged; empty when there was none.
    QString passedWarning() const;

private:
    friend class Decompressor;
    friend class Compressor;
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        WarningPolicy policy;
        char message[JMSG_LENGTH_MAX];
        char warning[JMSG_LENGTH_MAX];
    };
    struct ScanLimit {
        jpeg_progress_mgr pub;
        int most;
    };

    template <typename Body> static void invoke(const void* body) {
        (*static_cast<const Body*>(body))();
    }
    bool guarded(void (*call)(const void*), const void* body);
    Error failure() const;
    [[noreturn]] static void errorExit(j_common_ptr cinfo);
    static void emitMessage(j_common_ptr cinfo, int level);
    static void outputMessage(j_common_ptr cinfo);
    static void countScans(j_common_ptr cinfo);

    Errors m_errors;
    ScanLimit m_scanLimit;
};

// A libjpeg decompressor whose errors go to its call. It is a jpeg_decompress_struct, handed
// to the library as it stands; destroying it before create() or twice does nothing.
class Decompressor : public jpeg_decompress_struct {
public:
    explicit Decompressor(LibraryCall& call);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Within the call's run(): jpeg_create_decompress, its scans counted against the limit.
    void create();
    // Within the call's run(), after create(): the stream is bytes (none: an error).
    void readFrom(const QByteArray& bytes);

private:
    LibraryCall& m_call;
};

// A libjpeg compressor whose errors go to its call; as Decompressor.
class Compressor : public jpeg_compress_struct {
public:
    explicit Compressor(LibraryCall& call);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Within the call's run(): jpeg_create_compress.
    void create();
    // Within the call's run(), after create(): the stream goes into out, in place of what out
    // held, straight into its memory. out starts with its capacity or firstRoom bytes,
    // whichever is more, and doubles when full; it keeps its capacity, so an array written
    // again and again allocates once. No memory for it is a library error.
    void writeTo(QByteArray& out, qsizetype firstRoom = qsizetype(1) << 16);

private:
    struct Destination {
        jpeg_destination_mgr pub;
        QByteArray* out;
        qsizetype firstRoom;
    };
    static void startStream(j_compress_ptr cinfo);
    static boolean growStream(j_compress_ptr cinfo);
    static void endStream(j_compress_ptr cinfo);
    // Resizes the stream's array to size; false when there is no memory for it.
    static bool resizeStream(Destination& destination, qsizetype size);

    Destination m_destination;
};

} // namespace tessarin::jpeg
