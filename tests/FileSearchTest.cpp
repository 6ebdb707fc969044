/*
 * Checks the mask matching on its own and then TFileSearch on real folders in a temporary
 * directory that is new for each test. SearchFile holds a folder followed by masks separated by
 * semicolons; Search walks the folders for the first mask, then again for the next one. On the way
 * it reports each folder to OnChangeFolder and each match to OnFileFind, and it ends with one
 * OnFinish. The hooks run inside Search, so they can end it by setting Stop, and FilesFound keeps
 * the matches until the next Search.
 */
#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/FileFind.h"

using namespace tessarin;

namespace {

std::string listed(const QStringList& list) {
    return list.join(QLatin1Char('\n')).toStdString();
}

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

TEST(FileMask, WildcardsMatchLikeFileNamePatterns) {
    // A trailing ".*" also accepts a name without a dot, which is why "B?ld.*" takes "Bild". "?"
    // needs exactly one character, so "Bld.png" and the empty name fail, while "*" is content with
    // none. In "a*b*c" the stars take "xx" and "yy" from "axxbyyc"; without the last "c" nothing
    // is left for the final letter.
    const MaskCase cases[] = {
        {"*.*", "Bild.jpg", true},
        {"*.*", "LIESMICH", true}, // no dot: "*.*" still matches
        {"*.*", ".versteckt", true},
        {"*.jpg", "Bild.jpg", true},
        {"*.jpg", "Bild.JPG", true}, // case ignored
        {"*.jpg", "Bild.jpeg", false},
        {"*.jpg", "Bild.jpg.bak", false},
        {"*.jp*", "Bild.jpeg", true},
        {"B?ld.*", "Bild.png", true},
        {"B?ld.*", "Bld.png", false},
        {"B?ld.*", "Bild", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*", "", true},
        {"?", "", false},
        {"Bild.jpg", "Bild.jpg", true},
        {"Bild.jpg", "Bild.jpgx", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(matchesFileMask(QString::fromUtf8(c.mask), QString::fromUtf8(c.name)), c.matches)
            << c.mask << " / " << c.name;
}

// A temporary tree: one entry of each kind per folder keeps the expected order
// independent of how the file system lists a folder.
class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path() + QLatin1Char('/'); }

    // The parent folder has to exist, since QFile::open does not create it, so tests call folder()
    // first. The single byte written is the size that a later test expects in TFileInfo.
    void file(const QString& relative) {
        QFile f(root() + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write("x");
    }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(root() + relative)); }
    // The target is given as an absolute path, because a relative one would be resolved from the
    // folder that holds the link.
    void link(const QString& target, const QString& relative) {
        ASSERT_TRUE(QFile::link(target, root() + relative)) << relative.toStdString();
    }

    struct Recorder {
        QStringList found;   // OnFileFind: folder + name
        QStringList folders; // OnChangeFolder
        int finished = 0;
        int messages = 0;
    };

    // The hooks keep a reference to r, so the Recorder must be alive whenever Search runs. A test
    // that needs a hook of its own assigns it after this call and so replaces the recording one.
    static void attach(TFileSearch& search, Recorder& r) {
        search.OnFileFind = [&r](TFileSearch&, const QString& path, const TFileInfo& info) {
            // No separator is added because the reported path already ends with a slash.
            r.found << path + info.name;
        };
        search.OnChangeFolder = [&r](TFileSearch&, const QString& path, const TFileInfo&) {
            r.folders << path;
        };
        search.OnFinish = [&r](TFileSearch&) { ++r.finished; };
        search.OnProcessMessages = [&r] { ++r.messages; };
    }

    QTemporaryDir m_dir;
};

TEST_F(FileSearchTest, SecondMaskSharesTheFolderAndFollowsTheWholeTreeOfTheFirst) {
    file("a.jpg");
    file("b.gif");
    folder("sub");
    file("sub/c.jpg");
    file("sub/d.gif");

    TFileSearch search;
    Recorder r;
    attach(search, r);
    search.SearchFile = root() + QStringLiteral("*.jpg;*.gif");
    search.Search();

    // The order goes mask by mask: both JPGs, including the one in the subfolder, come before the
    // first GIF. The second mask names no folder and takes that of the first, so each folder is
    // reported twice.
    const QStringList expected = {root() + "a.jpg", root() + "sub/c.jpg", root() + "b.gif",
                                  root() + "sub/d.gif"};
    EXPECT_EQ(search.FilesFound(), expected);
    EXPECT_EQ(r.found, expected);
    EXPECT_EQ(r.folders, QStringList({root(), root() + "sub/", root(), root() + "sub/"}));
    EXPECT_EQ(r.finished, 1);
    EXPECT_GT(r.messages, 0);
}

TEST_F(FileSearchTest, WithoutRecursionOnlyTheFolderItselfIsListed) {
    file("a.jpg");
    folder("sub");
    file("sub/c.jpg");

    TFileSearch search;
    Recorder r;
    attach(search, r);
    search.RecurseSubFolders = false;
    search.SearchFile = root() + QStringLiteral("*.jpg");
    search.Search();

    EXPECT_EQ(search.FilesFound(), QStringList{root() + "a.jpg"});
    EXPECT_EQ(r.folders, QStringList{root()});
}

TEST_F(FileSearchTest, StopInOnFileFindEndsAfterTheCurrentEntry) {
    folder("eins");
    file("eins/a.jpg");
    file("eins/b.jpg");
    file("eins/c.jpg");
    folder("eins/zwei");
    file("eins/zwei/d.jpg");

    TFileSearch search;
    Recorder r;
    attach(search, r);
    search.OnFileFind = [&r](TFileSearch& sender, const QString& path, const TFileInfo& info) {
        r.found << path + info.name;
        sender.Stop = true;
    };
    search.SearchFile = root() + QStringLiteral("eins/*.jpg;*.gif");
    search.Search();

    // Which of the three files comes first depends on the file system, so the test compares the
    // two lists and names no file. The size is checked first, as two empty lists would also be
    // equal.
    ASSERT_EQ(r.found.size(), 1);
    // The entry that stopped the search is still kept.
    EXPECT_EQ(search.FilesFound(), r.found);
    // The second mask reports only its folder; no subfolder is walked.
    EXPECT_EQ(r.folders, QStringList({root() + "eins/", root() + "eins/"}));
    EXPECT_EQ(r.finished, 1);

    // The next search starts afresh.
    search.OnFileFind = {};
    search.Search();
    EXPECT_FALSE(search.Stop);
    EXPECT_EQ(search.FilesFound().size(), 4);
}

TEST_F(FileSearchTest, StopSetWhileMessagesRunEndsEveryLevel) {
    folder("a/b/c");
    file("a/b/c/x.jpg");
    file("a/b/y.jpg");
    file("a/z.jpg");
    file("a/w.gif");

    TFileSearch search;
    Recorder r;
    attach(search, r);
    // Stops as soon as the deepest folder's picture is in.
    search.OnProcessMessages = [&search] {
        // FilesFound already grows during the search, so the hook can wait for the third picture.
        // By then the walk is three folders deep and every level has to end.
        if (search.FilesFound().size() == 3)
            search.Stop = true;
    };
    search.SearchFile = root() + QStringLiteral("a/*.jpg;*.gif");
    search.Search();

    // A folder's own files come before those of its subfolders. w.gif is missing because Stop
    // still holds when the second mask starts.
    EXPECT_EQ(search.FilesFound(),
              QStringList({root() + "a/z.jpg", root() + "a/b/y.jpg", root() + "a/b/c/x.jpg"}));
    // The second mask only reports its folder.
    EXPECT_EQ(r.folders,
              QStringList({root() + "a/", root() + "a/b/", root() + "a/b/c/", root() + "a/"}));
    EXPECT_EQ(r.finished, 1);
}

TEST_F(FileSearchTest, HiddenFilesAndMatchingFoldersAreReportedButNeverDotEntries) {
    file(".versteckt.jpg");
    folder("Ordner.jpg");
    file("Ordner.jpg/innen.jpg");

    TFileSearch search;
    std::map<QString, TFileInfo> infos;
    search.OnFileFind = [&](TFileSearch&, const QString& path, const TFileInfo& info) {
        infos[path + info.name] = info;
    };
    search.SearchFile = root() + QStringLiteral("*.*");
    search.Search();

    // Sorted, since the order of entries within one folder is up to the file system.
    QStringList found = search.FilesFound();
    found.sort();
    EXPECT_EQ(found, QStringList({root() + ".versteckt.jpg", root() + "Ordner.jpg",
                                  root() + "Ordner.jpg/innen.jpg"}));
    EXPECT_TRUE(infos[root() + ".versteckt.jpg"].isHidden);
    EXPECT_TRUE(infos[root() + "Ordner.jpg"].isFolder);
    EXPECT_EQ(infos[root() + "Ordner.jpg/innen.jpg"].size, 1);
    for (const QString& path : search.FilesFound()) {
        EXPECT_FALSE(path.endsWith(QLatin1String("/.")));
        EXPECT_FALSE(path.endsWith(QLatin1String("/..")));
    }

    // A folder whose name matches a narrower mask is reported like a file.
    search.SearchFile = root() + QStringLiteral("*.jpg");
    search.Search();
    EXPECT_TRUE(search.FilesFound().contains(root() + "Ordner.jpg"));
}

TEST_F(FileSearchTest, ALoopOfLinksIsWalkedOnce) {
    folder("a/b");
    file("a/b/bild.jpg");
    link(root() + "a", "a/b/zurueck");  // b -> its own parent
    link(root() + "a/b", "a/b/selbst"); // b -> itself
    folder("anderswo");
    file("anderswo/fremd.jpg");
    link(root() + "anderswo", "a/hin"); // a link out of the tree is followed

    TFileSearch search;
    Recorder r;
    attach(search, r);
    search.SearchFile = root() + QStringLiteral("a/*.jpg");
    search.Search();

    QStringList found = search.FilesFound();
    found.sort();
    // The file behind the link is listed under the link's path, a/hin/, and not under anderswo/.
    // The two links back into the tree add neither files nor folders.
    EXPECT_EQ(found, QStringList({root() + "a/b/bild.jpg", root() + "a/hin/fremd.jpg"}))
        << listed(found);
    QStringList folders = r.folders;
    folders.sort();
    EXPECT_EQ(folders, QStringList({root() + "a/", root() + "a/b/", root() + "a/hin/"}));

    // The links themselves are entries of their folder.
    search.SearchFile = root() + QStringLiteral("a/b/*.*");
    search.RecurseSubFolders = false;
    search.Search();
    EXPECT_TRUE(search.FilesFound().contains(root() + "a/b/zurueck"))
        << listed(search.FilesFound());
}

TEST_F(FileSearchTest, AMissingFolderYieldsNothingAndNoError) {
    TFileSearch search;
    Recorder r;
    attach(search, r);
    search.SearchFile = root() + QStringLiteral("gibtsnicht/*.*");
    EXPECT_NO_THROW(search.Search());
    EXPECT_TRUE(search.FilesFound().isEmpty());
    // The folder is reported before its listing is tried, so OnChangeFolder is called even for one
    // that does not exist.
    EXPECT_EQ(r.folders, QStringList{root() + "gibtsnicht/"});
    EXPECT_EQ(r.finished, 1);
}

TEST_F(FileSearchTest, AnUnreadableFolderYieldsNothingAndTheWalkGoesOn) {
    folder("zu");
    file("zu/a.jpg");
    file("b.jpg");
    ASSERT_TRUE(QFile::setPermissions(root() + "zu", QFileDevice::Permissions()));
    TFileSearch search;
    search.SearchFile = root() + QStringLiteral("*.jpg");
    EXPECT_NO_THROW(search.Search());
    // Given back before the results are checked, because the temporary directory could not delete
    // the file inside a locked folder when the test ends.
    QFile::setPermissions(root() + "zu",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(search.FilesFound().contains(root() + "b.jpg"));
    // Root reads every folder anyway.
    if (::geteuid() != 0) {
        EXPECT_FALSE(search.FilesFound().contains(root() + "zu/a.jpg"));
    }
}

} // namespace
