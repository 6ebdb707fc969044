// The atomic writer: it never writes through a link, its temporary files carry no picture
// extension, the ones a killed run left are cleared and no folder search takes them.
#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileFind.h"
#include "output/OutputGuard.h"

using namespace tessarin;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("out/sub")));
        ASSERT_TRUE(QDir().mkpath(path("outside")));
        writeBytes(path("outside/victim.txt"), "victim");
    }
    void link(const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, path(name))) << name.toStdString();
    }
    // The names in a folder, joined, so a difference reads plainly.
    QString entries(const QString& folder) const {
        return QDir(path(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                       QDir::Name)
            .join(QLatin1Char(' '));
    }
    // The error kind of the write, or nothing when it succeeded.
    std::optional<ErrorKind> write(const QString& name, const QByteArray& bytes = "result") {
        try {
            writeFileAtomically(path(name), bytes);
            return std::nullopt;
        } catch (const Error& e) {
            return e.kind();
        }
    }
};

TEST_F(AtomicFileTest, ALinkInPlaceOfTheFileOrAFolderIsRefusedAndNothingOutsideChanges) {
    link(path("outside/victim.txt"), "out/a_prot.jpg");
    link(path("outside"), "out/weiter");
    link(QStringLiteral("fehlt/nirgends.jpg"), "out/dangling.jpg");
    const OutputGuard guard;
    struct Case {
        const char* name;
        bool written;
    };
    const Case cases[] = {
        {"out/b_prot.jpg", true},         {"out/sub/c_prot.jpg", true},
        {"out/a_prot.jpg", false},        // a link to a file outside
        {"out/dangling.jpg", false},      // a link to nothing: it would be made outside
        {"out/weiter/victim.txt", false}, // a link to a folder below the approved one
        {"out/weiter/neu.jpg", false},    // ... also for a new file there
        {"out/sub/../a_prot.jpg", false}, // the same link by another name
    };
    for (const Case& c : cases) {
        const QString name = QLatin1String(c.name);
        guard.checkTarget(path(name), path("out"));
        const auto failure = write(name);
        EXPECT_EQ(!failure, c.written) << c.name;
        if (failure) {
            EXPECT_EQ(*failure, ErrorKind::RefusedTarget) << c.name;
        }
    }
    EXPECT_EQ(readBytes(path("outside/victim.txt")), "victim");
    EXPECT_EQ(entries("outside"), QStringList({"victim.txt"}).join(QLatin1Char(' ')));
    EXPECT_FALSE(QFileInfo::exists(path("fehlt")));
    EXPECT_TRUE(QFileInfo(path("out/a_prot.jpg")).isSymLink());
    EXPECT_EQ(readBytes(path("out/b_prot.jpg")), "result");
    EXPECT_EQ(entries("out"),
              QStringList({"a_prot.jpg", "b_prot.jpg", "dangling.jpg", "sub", "weiter"})
                  .join(QLatin1Char(' ')));
}

TEST_F(AtomicFileTest, AFolderSwappedForALinkAfterItsApprovalIsRefused) {
    std::optional<OutputGuard> guard(std::in_place);
    guard->checkTarget(path("out/eins.jpg"), path("out"));
    ASSERT_FALSE(write("out/eins.jpg"));
    // The output folder moved away and a link to another folder put in its place.
    ASSERT_TRUE(QDir().rename(path("out"), path("out.alt")));
    link(path("outside"), "out");
    guard->checkTarget(path("out/zwei.jpg"), path("out"));
    EXPECT_EQ(write("out/zwei.jpg"), ErrorKind::RefusedTarget);
    EXPECT_EQ(entries("outside"), QStringList({"victim.txt"}).join(QLatin1Char(' ')));
    EXPECT_EQ(entries("out.alt"), QStringList({"eins.jpg", "sub"}).join(QLatin1Char(' ')));
    // A guard of a new run approves the folder as it is then.
    guard.reset();
    const OutputGuard next;
    next.checkTarget(path("out/zwei.jpg"), path("out"));
    EXPECT_FALSE(write("out/zwei.jpg"));
    EXPECT_TRUE(QFileInfo::exists(path("outside/zwei.jpg")));
}

TEST_F(AtomicFileTest, OutsideAnApprovedFolderTheFoldersPathIsTakenAsGivenButNoLinkReplaced) {
    // A configuration folder that is a link (a user's own arrangement) is written into.
    link(path("outside"), "konfig");
    EXPECT_FALSE(write("konfig/Tessarin.ini", "[a]\r\n"));
    EXPECT_EQ(readBytes(path("outside/Tessarin.ini")), "[a]\r\n");
    // A link named like the file is not.
    link(path("outside/victim.txt"), "out/Tessarin.ini");
    EXPECT_EQ(write("out/Tessarin.ini"), ErrorKind::RefusedTarget);
    EXPECT_EQ(readBytes(path("outside/victim.txt")), "victim");
}

TEST_F(AtomicFileTest, ReplacingKeepsTheModeAndLeavesNoTemporary) {
    writeBytes(path("out/alt.jpg"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path("out/alt.jpg")).constData(), 0640), 0);
    EXPECT_FALSE(write("out/alt.jpg", "new"));
    EXPECT_EQ(readBytes(path("out/alt.jpg")), "new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path("out/alt.jpg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries("out"), QStringList({"alt.jpg", "sub"}).join(QLatin1Char(' ')));
    // A failed write leaves no temporary either.
    ASSERT_EQ(::chmod(QFile::encodeName(path("out/sub")).constData(), 0500), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(write("out/sub/x.jpg"), ErrorKind::WriteFailed);
        EXPECT_EQ(entries("out/sub"), QString());
    }
    ::chmod(QFile::encodeName(path("out/sub")).constData(), 0700);
}

TEST(WriteTemporaryNameTest, OwnTemporariesAreToldFromPictures) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".tessarin-a1b2c3.part", true},
        {".tessarin-000000.part", true},
        {".a_prot.jpg.k3j2x.tmp", true}, // the earlier form
        {".Tessarin.ini.0.tmp", true},
        {".tessarin-.part", false},
        {"tessarin-a1b2c3.part", false},
        {"a_prot.jpg", false},
        {".a_prot.jpg", false},
        {".config.abc.tmp", false},     // no file name with an extension inside
        {".a.jpg.ABC.tmp", false},      // not the random part's letters
        {".a.jpg.abcdefgh.tmp", false}, // too long for it
        {"Bild.tmp.jpg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWriteTemporaryName(QLatin1String(c.name)), c.temporary) << c.name;
}

// What a killed run leaves: temporaries last changed before this process began.
void makeOld(const QString& file) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

TEST_F(AtomicFileTest, TemporariesAKilledRunLeftAreClearedAndNeverSearchedAsPictures) {
    const QStringList left = {".tessarin-k1ll3d.part", ".a_prot.jpg.k3j2.tmp"};
    for (const QString& name : left) {
        writeBytes(path("out/" + name), "half a picture");
        makeOld(path("out/" + name));
    }
    // One of this run's writes (as new as the process) and a user's old file stay.
    writeBytes(path("out/.tessarin-jetzt0.part"), "in flight");
    writeBytes(path("out/notiz.tmp"), "user's");
    makeOld(path("out/notiz.tmp"));
    link(path("outside/victim.txt"), "out/.tessarin-link00.part");

    // The search over the folder finds no temporary as a JPEG ("*.JPG*" matches the
    // earlier form's name).
    TFileSearch search;
    search.SearchFile = path("out/*.jpg*");
    search.Search();
    EXPECT_TRUE(search.FilesFound().isEmpty()) << search.FilesFound().join(", ").toStdString();

    // The next run in that folder.
    const OutputGuard guard;
    guard.checkTarget(path("out/neu.jpg"), path("out"));
    EXPECT_FALSE(write("out/neu.jpg"));
    EXPECT_EQ(entries("out"), QStringList({".tessarin-jetzt0.part", ".tessarin-link00.part",
                                           "neu.jpg", "notiz.tmp", "sub"})
                                  .join(QLatin1Char(' ')));
    EXPECT_EQ(readBytes(path("outside/victim.txt")), "victim");
    // The folders below are cleared when they are written into.
    writeBytes(path("out/sub/.tessarin-k1ll3d.part"), "half");
    makeOld(path("out/sub/.tessarin-k1ll3d.part"));
    EXPECT_FALSE(write("out/sub/neu.jpg"));
    EXPECT_EQ(entries("out/sub"), QStringList({"neu.jpg"}).join(QLatin1Char(' ')));
}

} // namespace
