// The libjpeg glue (picturefiles/jpeg/JpegLibrary.h): each warning policy, the scan limit,
// the memory destination; and the scan index's reading options.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include <jpeglib.h>

#include "JpegTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "picturefiles/jpeg/JpegHeader.h"
#include "picturefiles/jpeg/JpegLibrary.h"
#include "picturefiles/jpeg/JpegReader.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "picturefiles/jpeg/ScanIndex.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// --- The libjpeg glue -----------------------------------------------------------------

// source read whole through the glue under policy and scanLimit: empty when it reads, else
// the text of the Error the glue raised.
QString readThroughGlue(const QByteArray& source, jpeg::WarningPolicy policy, int scanLimit = 0) {
    jpeg::LibraryCall call(policy, scanLimit);
    jpeg::Decompressor cinfo(call);
    try {
        call.run([&] {
            cinfo.create();
            cinfo.readFrom(source);
            jpeg_read_header(&cinfo, TRUE);
            jpeg_start_decompress(&cinfo);
            JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(
                reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
            while (cinfo.output_scanline < cinfo.output_height)
                jpeg_read_scanlines(&cinfo, row, 1);
            jpeg_finish_decompress(&cinfo);
        });
    } catch (const Error& e) {
        return e.text();
    }
    return QString();
}

// A file cut short, and one with stray bytes in front of a marker (in the headers and
// after the last block), which the library reads past with a warning each.
struct DamagedFiles {
    QByteArray whole = encodeWith(texture(160, 120, false), Recipe{160, 120});
    QByteArray endsEarly = whole.left(scanData(whole) + (whole.size() - scanData(whole)) / 2);
    QByteArray strayInHeaders = QByteArray(whole).insert(whole.indexOf("\xFF\xDB"), "\x01\x02\x03");
    QByteArray strayAtTheEnd = QByteArray(whole).insert(whole.size() - 2, QByteArray(16, '\x55'));
};

const QString kEndsEarly = QStringLiteral("JPEG error: Premature end of JPEG file");

// What a warning does under each policy; an error fails under every one.
TEST(JpegLibrary, EachWarningPolicyFailsOnTheWarningsItNames) {
    const DamagedFiles files;
    const QByteArray notJpeg("no picture at all");
    // How many of the stray bytes the library counts depends on how far it had read ahead.
    const QString strayAtTheEnd = QStringLiteral("JPEG error: Corrupt JPEG data: ");
    const QString strayInHeaders =
        QStringLiteral("JPEG error: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb");
    const QString noJpeg = QStringLiteral("JPEG error: Not a JPEG file: starts with 0x6e 0x6f");
    using enum jpeg::WarningPolicy;
    struct Case {
        const char* name;
        const QByteArray& file;
        jpeg::WarningPolicy policy;
        QString failure; // the start of the Error's text; empty: the file reads
    };
    const Case cases[] = {
        {"whole", files.whole, Ignore, {}},
        {"whole", files.whole, FailOnEarlyEnd, {}},
        {"whole", files.whole, FailOnAny, {}},
        {"ends early", files.endsEarly, Ignore, {}},
        {"ends early", files.endsEarly, FailOnEarlyEnd, kEndsEarly},
        {"ends early", files.endsEarly, FailOnAny, kEndsEarly},
        {"stray bytes in the headers", files.strayInHeaders, Ignore, {}},
        {"stray bytes in the headers", files.strayInHeaders, FailOnEarlyEnd, {}},
        {"stray bytes in the headers", files.strayInHeaders, FailOnAny, strayInHeaders},
        {"stray bytes at the end", files.strayAtTheEnd, Ignore, {}},
        {"stray bytes at the end", files.strayAtTheEnd, FailOnEarlyEnd, {}},
        {"stray bytes at the end", files.strayAtTheEnd, FailOnAny, strayAtTheEnd},
        {"no JPEG", notJpeg, Ignore, noJpeg},
        {"no JPEG", notJpeg, FailOnEarlyEnd, noJpeg},
        {"no JPEG", notJpeg, FailOnAny, noJpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", policy " + std::to_string(int(c.policy)));
        const QString text = readThroughGlue(c.file, c.policy);
        EXPECT_EQ(text.isEmpty(), c.failure.isEmpty()) << text.toStdString();
        EXPECT_TRUE(text.startsWith(c.failure)) << text.toStdString();
    }
}

// Each caller passes the policy it had: the reader takes stray bytes but no file cut short,
// the lossless road takes neither, from its reading of the headers to the library's
// transcoding (a source in separate scans, which the scan index does not take).
TEST(JpegLibrary, TheReaderAndTheLosslessRoadKeepTheirOwnPolicies) {
    const DamagedFiles files;
    EXPECT_EQ(decodeJpeg(files.strayInHeaders).size(), QSize(160, 120));
    EXPECT_EQ(decodeJpeg(files.strayAtTheEnd).size(), QSize(160, 120));
    try {
        decodeJpeg(files.endsEarly);
        ADD_FAILURE() << "a file cut short decoded";
    } catch (const Error& e) {
        EXPECT_EQ(e.text().toStdString(), kEndsEarly.toStdString());
    }

    const QImage loaded = decodeJpeg(files.whole);
    EXPECT_EQ(encodeJpegLossless(files.whole, smallMark(loaded), loaded).road, LosslessRoad::Taken);
    EXPECT_EQ(encodeJpegLossless(files.strayInHeaders, smallMark(loaded), loaded).road,
              LosslessRoad::NotJpegSource);
    EXPECT_EQ(PartialJpeg::open(files.strayInHeaders, 1), nullptr);

    const Recipe separate{160, 120, 2, 2, false, 0, false, false, 85, false, true};
    const QByteArray source = encodeWith(texture(160, 120, false), separate);
    const QByteArray stray = QByteArray(source).insert(source.size() - 2, QByteArray(16, '\x55'));
    const LosslessResult clean = encodeJpegLossless(source, smallMark(loaded), loaded);
    EXPECT_EQ(clean.road, LosslessRoad::Taken);
    EXPECT_EQ(clean.coding, LosslessCoding::Library);
    EXPECT_EQ(encodeJpegLossless(stray, smallMark(loaded), loaded).road, LosslessRoad::Unreadable);
}

TEST(JpegLibrary, AFileWithMoreScansThanTheLimitFails) {
    const QByteArray progressive =
        encodeWith(texture(64, 48, false), {64, 48, 2, 2, false, 0, true});
    const int scans = int(progressive.count(QByteArrayView("\xFF\xDA", 2)));
    ASSERT_GT(scans, 2);
    using enum jpeg::WarningPolicy;
    EXPECT_EQ(readThroughGlue(progressive, FailOnAny).toStdString(), ""); // no limit
    EXPECT_EQ(readThroughGlue(progressive, FailOnAny, scans).toStdString(), "");
    EXPECT_EQ(readThroughGlue(progressive, FailOnEarlyEnd, scans - 1).toStdString(),
              "JPEG error: Too many scans in a progressive file");
}

// The stream goes into the array itself, grown from however little room it starts with:
// the bytes are those of the library's own memory destination, whatever the array held
// before, and an array written again keeps its room (the lossless road writes every band
// into one).
TEST(JpegLibrary, TheMemoryDestinationWritesTheLibrarysStreamFromAnyRoom) {
    const Recipe recipe{203, 117, 2, 2};
    const QImage picture = texture(203, 117, false);
    const QByteArray expected = encodeWith(picture, recipe);
    auto writeInto = [&](QByteArray& out, qsizetype firstRoom) {
        jpeg::LibraryCall call(jpeg::WarningPolicy::Ignore);
        jpeg::Compressor cinfo(call);
        call.run([&] {
            cinfo.create();
            cinfo.writeTo(out, firstRoom);
            compressWith(cinfo, picture, recipe);
        });
    };
    for (const qsizetype firstRoom :
         {qsizetype(1), qsizetype(100), expected.size(), expected.size() * 4}) {
        SCOPED_TRACE(firstRoom);
        QByteArray out("held before");
        writeInto(out, firstRoom);
        EXPECT_TRUE(out == expected);
        const qsizetype room = out.capacity();
        writeInto(out, firstRoom);
        EXPECT_TRUE(out == expected);
        EXPECT_EQ(out.capacity(), room);
    }
}

// --- The scan index's reading options ------------------------------------------------

// The option takes the reading to further threads however small the picture, and the index
// is the one a single thread makes: every MCU's start and DC predictions, the intervals'
// ends and the range of values. A small picture stays on one thread by default.
TEST(ScanIndex, TheSplitOptionTakesFurtherThreadsAndGivesTheSameIndex) {
    const std::pair<const char*, Recipe> recipes[] = {
        {"s420", {320, 240, 2, 2}},
        {"s420Restart", {320, 240, 2, 2, false, 7}},
        {"greyRestartEveryMcu", {120, 88, 1, 1, true, 1}},
        // Shares longer than what a thread reads into the next one.
        {"s444Large", {1600, 1200, 1, 1}},
    };
    for (const auto& [name, recipe] : recipes) {
        SCOPED_TRACE(name);
        const QByteArray file =
            encodeWith(texture(recipe.width, recipe.height, recipe.grey), recipe);
        jpeg::JpegHeader header;
        ASSERT_TRUE(jpeg::readJpegHeader(file, header));
        ASSERT_TRUE(header.layoutTaken);
        auto read = [&](jpeg::ScanIndex& index, const jpeg::ScanReadOptions& options) {
            return index.read(header.layout,
                              reinterpret_cast<const unsigned char*>(file.constData()),
                              size_t(file.size()), options);
        };
        jpeg::ScanIndex byDefault;
        jpeg::ScanIndex alone;
        ASSERT_TRUE(read(byDefault, {}));
        ASSERT_TRUE(read(alone, {.splitFromBits = UINT64_MAX}));
        // By default a further thread from half a megabyte of data on.
        EXPECT_EQ(byDefault.threads() > 1, std::uint64_t(file.size()) * 8 > jpeg::kSplitFromBits);
        EXPECT_EQ(alone.threads(), 1);
        for (int threads = 2; threads <= jpeg::kMostReadThreads; ++threads) {
            SCOPED_TRACE(threads);
            jpeg::ScanIndex split;
            ASSERT_TRUE(read(split, {.splitFromBits = 0, .threads = threads}));
            EXPECT_EQ(split.threads(), threads);
            // Every share that is longer than what the thread before it reads into it is taken
            // over from its own thread.
            if (std::string(name) == "s444Large") {
                EXPECT_EQ(split.sharesTakenOver(), threads - 1);
            }

            ASSERT_EQ(split.mcuCount(), alone.mcuCount());
            int differentStarts = 0;
            for (std::int64_t m = 0; m < alone.mcuCount(); ++m)
                differentStarts += split.mcuStart(m).bit != alone.mcuStart(m).bit ||
                                   split.mcuStart(m).prediction != alone.mcuStart(m).prediction;
            EXPECT_EQ(differentStarts, 0);
            ASSERT_EQ(split.intervalCount(), alone.intervalCount());
            for (std::size_t n = 0; n < alone.intervalCount(); ++n)
                EXPECT_EQ(split.intervalEnd(n), alone.intervalEnd(n)) << "interval " << n;
            EXPECT_EQ(split.valueRange().dcLow, alone.valueRange().dcLow);
            EXPECT_EQ(split.valueRange().dcHigh, alone.valueRange().dcHigh);
            EXPECT_EQ(split.valueRange().widestAc, alone.valueRange().widestAc);
        }
    }
}

} // namespace
