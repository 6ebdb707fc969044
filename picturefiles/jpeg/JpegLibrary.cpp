#include "picturefiles/jpeg/JpegLibrary.h"

#include <algorithm>
#include <cstring>

// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

#include "picturefiles/DecodeLimits.h"

namespace tessarin::jpeg {

namespace {
// The decoding work a progressive file may ask for, in passes over a picture of the
// decoded-size budget (real files take ten or fewer passes over their own size).
constexpr int kScanPassesAtMost = 24;
// The message of a decoding given up on a stop request.
constexpr char kStoppedText[] = "Stopped";
} // namespace

LibraryCall::LibraryCall(WarningPolicy warnings, int scanLimit) {
    jpeg_std_error(&m_errors.pub);
    m_errors.pub.error_exit = errorExit;
    m_errors.pub.emit_message = emitMessage;
    m_errors.pub.output_message = outputMessage;
    m_errors.policy = warnings;
    m_errors.message[0] = '\0';
    m_errors.warning[0] = '\0';
    std::memset(&m_scanLimit, 0, sizeof m_scanLimit);
    m_scanLimit.pub.progress_monitor = countScans;
    m_scanLimit.most = scanLimit;
}

// Kept apart from run() so that the setjmp stands in one function for every body, and the
// frame it returns into is this one's, whose variables the body does not change.
bool LibraryCall::guarded(void (*call)(const void*), const void* body) {
    if (setjmp(m_errors.jump))
        return false;
    call(body);
    return true;
}

Error LibraryCall::failure() const {
    if (std::strcmp(m_errors.message, kStoppedText) == 0)
        return Error(ErrorKind::Cancelled,
                     QStringLiteral("JPEG: %1").arg(QLatin1String(kStoppedText)));
    return Error(ErrorKind::Damaged,
                 QStringLiteral("JPEG error: %1").arg(decoding::codecText(m_errors.message)));
}

void LibraryCall::errorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<Errors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

QString LibraryCall::passedWarning() const {
    return decoding::codecText(m_errors.warning);
}

void LibraryCall::emitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return; // a trace message
    auto* errors = reinterpret_cast<Errors*>(cinfo->err);
    switch (errors->policy) {
    case WarningPolicy::Ignore:
        break;
    case WarningPolicy::FailOnEarlyEnd:
        if (cinfo->err->msg_code == JWRN_JPEG_EOF)
            errorExit(cinfo);
        break;
    case WarningPolicy::FailOnAny:
        errorExit(cinfo);
    }
    if (errors->warning[0] == '\0')
        (*cinfo->err->format_message)(cinfo, errors->warning);
}

// The library's own would write to stderr; whatever fails is said by the Error.
void LibraryCall::outputMessage(j_common_ptr) {}

void LibraryCall::countScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    const auto* limit = reinterpret_cast<const ScanLimit*>(cinfo->progress);
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* errors = reinterpret_cast<Errors*>(cinfo->err);
    const char* refusal = nullptr;
    // Each scan is a pass over the coefficients of the whole picture: the work grows with
    // scans times pixels, and is held to what a few dozen passes over the largest picture
    // the budget admits would cost.
    const double work = double(d->input_scan_number) * d->image_width * d->image_height;
    if (d->input_scan_number > limit->most)
        refusal = "Too many scans in a progressive file";
    else if (work > double(kScanPassesAtMost) * double(decoding::maxPixels()))
        refusal = "Too much decoding work in a progressive file";
    else if (decoding::stopRequested())
        refusal = kStoppedText;
    if (refusal) {
        std::snprintf(errors->message, sizeof errors->message, "%s", refusal);
        std::longjmp(errors->jump, 1);
    }
}

Decompressor::Decompressor(LibraryCall& call) : m_call(call) {
    std::memset(static_cast<jpeg_decompress_struct*>(this), 0, sizeof(jpeg_decompress_struct));
    err = &call.m_errors.pub;
}

Decompressor::~Decompressor() {
    jpeg_destroy_decompress(this);
}

void Decompressor::create() {
    jpeg_create_decompress(this);
    // After the creation, which clears everything but the error manager.
    if (m_call.m_scanLimit.most > 0)
        progress = &m_call.m_scanLimit.pub;
}

void Decompressor::readFrom(const QByteArray& bytes) {
    jpeg_mem_src(this, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
}

Compressor::Compressor(LibraryCall& call) {
    std::memset(static_cast<jpeg_compress_struct*>(this), 0, sizeof(jpeg_compress_struct));
    err = &call.m_errors.pub;
    std::memset(&m_destination, 0, sizeof m_destination);
}

Compressor::~Compressor() {
    jpeg_destroy_compress(this);
}

void Compressor::create() {
    jpeg_create_compress(this);
}

void Compressor::writeTo(QByteArray& out, qsizetype firstRoom) {
    m_destination.pub.init_destination = startStream;
    m_destination.pub.empty_output_buffer = growStream;
    m_destination.pub.term_destination = endStream;
    m_destination.out = &out;
    m_destination.firstRoom = firstRoom;
    dest = &m_destination.pub;
}

// Called from within the library: an exception must not pass through its frames.
bool Compressor::resizeStream(Destination& destination, qsizetype size) {
    try {
        destination.out->resize(size);
        return true;
    } catch (...) {
        return false;
    }
}

void Compressor::startStream(j_compress_ptr cinfo) {
    auto& d = *reinterpret_cast<Destination*>(cinfo->dest);
    // Shrinking keeps the capacity, so a reused array takes its room as it stands.
    if (!resizeStream(d, std::max(d.out->capacity(), d.firstRoom)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d.pub.next_output_byte = reinterpret_cast<JOCTET*>(d.out->data());
    d.pub.free_in_buffer = size_t(d.out->size());
}

boolean Compressor::growStream(j_compress_ptr cinfo) {
    auto& d = *reinterpret_cast<Destination*>(cinfo->dest);
    // Called when the whole array is full.
    const qsizetype used = d.out->size();
    if (!resizeStream(d, std::max(used * 2, d.firstRoom)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    d.pub.next_output_byte = reinterpret_cast<JOCTET*>(d.out->data()) + used;
    d.pub.free_in_buffer = size_t(d.out->size() - used);
    return TRUE;
}

void Compressor::endStream(j_compress_ptr cinfo) {
    auto& d = *reinterpret_cast<Destination*>(cinfo->dest);
    if (!resizeStream(d, d.out->size() - qsizetype(d.pub.free_in_buffer)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
}

} // namespace tessarin::jpeg
