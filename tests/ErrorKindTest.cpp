// Every failure says what kind it is, whatever raises it: the loader and its decoders, the
// writers, the output guard, the protect road and the compositor.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "output/OutputGuard.h"
#include "output/ProtectRoad.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/PictureLoader.h"
#include "watermark/Compositor.h"

using namespace tessarin;
using tessarin::test::bmpFile;
using tessarin::test::bmpInfoHeader;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// Runs a table of actions that must fail and compares the kind of each Error with the expected
// one. Each row keeps its action as a function, so nothing fails while the table is built and the
// loop can catch every failure in the same way. Kinds are compared by name, so that a failed check
// prints words instead of numbers.
const char* kindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotReadable:
        return "NotReadable";
    case ErrorKind::Unsupported:
        return "Unsupported";
    case ErrorKind::Damaged:
        return "Damaged";
    case ErrorKind::TooLarge:
        return "TooLarge";
    case ErrorKind::RefusedTarget:
        return "RefusedTarget";
    case ErrorKind::WriteFailed:
        return "WriteFailed";
    case ErrorKind::Cancelled:
        return "Cancelled";
    case ErrorKind::Failed:
        return "Failed";
    }
    // Reached just by a value outside the listed kinds. The switch has no default label, so a
    // compiler that checks switches can point out a kind added later.
    return "?";
}

} // namespace

TEST(ErrorKind, EachFailureNamesItsKind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the path it has written, so a row can create its file in the same expression that
    // loads it; the file then appears when the row runs.
    auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        writeBytes(path, bytes);
        return path;
    };
    const QByteArray png = readBytes(pathForTestFile(QStringLiteral("Scan.png")));
    // A file beyond the size limit (sparse: it costs no disk).
    const QString huge = dir.filePath(QStringLiteral("riesig.png"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that has to be refused. The block closes
        // the file before it is loaded.
        ASSERT_TRUE(f.resize(decoding::kMaxFileBytes + 1));
    }
    // The suffix fits a picture, so the refusal has to come from what the path is, not from its
    // name.
    const QString folderNamedJpeg = dir.filePath(QStringLiteral("ordner.jpg"));
    QDir().mkpath(folderNamedJpeg);
    const QString picture = file("bild.png", png);

    struct Case {
        const char* name;
        std::function<void()> fails;
        ErrorKind kind;
    };
    // The actions capture the locals by reference and must run while this test is still active.
    // The PNG cut to 60 bytes keeps its signature and whole header, 8 + 25 = 33 bytes, so it is
    // recognised as a PNG and breaks off later.
    const std::vector<Case> cases = {
        {"a missing file", [&] { loadPicture(dir.filePath(QStringLiteral("fehlt.png"))); },
         ErrorKind::NotReadable},
        {"a folder named like a picture", [&] { loadPicture(folderNamedJpeg); },
         ErrorKind::NotReadable},
        {"a PNG cut short", [&] { loadPicture(file("kurz.png", png.left(60))); },
         ErrorKind::Damaged},
        {"a JPEG of nothing but its start", [&] { loadPicture(file("leer.jpg", "\xFF\xD8\xFF")); },
         ErrorKind::Damaged},
        {"a BMP of a depth no BMP has",
         [&] {
             loadPicture(file("tief.bmp", bmpFile(bmpInfoHeader(2, 2, 7), {}, QByteArray(16, 0))));
         },
         ErrorKind::Unsupported},
        {"a file beyond the size limit", [&] { loadPicture(huge); }, ErrorKind::TooLarge},
        {"a file no reader takes", [&] { loadProtection(file("text.txt", "Text"), {}); },
         ErrorKind::Unsupported},
        {"a write into a missing folder",
         [&] { writeFileAtomically(dir.filePath(QStringLiteral("fehlt/a.jpg")), "x"); },
         ErrorKind::WriteFailed},
        {"a target outside its folder",
         [&] {
             // "a/.." leads back to the temporary folder and the second ".." out of it, so the
             // target lies outside "a" although its text begins with that folder.
             OutputGuard().checkTarget(dir.filePath(QStringLiteral("a/../../b.jpg")),
                                       dir.filePath(QStringLiteral("a")));
         },
         ErrorKind::RefusedTarget},
        {"a target that is the source",
         [&] { OutputGuard({picture}).checkTarget(picture, dir.path()); },
         ErrorKind::RefusedTarget},
        {"a composition without a bitmap",
         [&] {
             // A Picture that was given no bitmap; the number needs a variable because composeInto
             // is handed one to work on.
             Picture empty;
             qint32 number = 0;
             composeInto(empty, ComposeOptions(), {}, number);
         },
         ErrorKind::Failed},
    };
    for (const Case& c : cases) {
        try {
            c.fails();
            // An action that returns normally is a failure of its own; without this line a missing
            // error would pass unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_STREQ(kindName(e.kind()), kindName(c.kind)) << c.name << ": " << e.what();
            EXPECT_FALSE(e.text().isEmpty()) << c.name;
        }
    }
}
