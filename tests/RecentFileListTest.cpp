/*
 * Checks a list of recent files that keeps its newest entry at the end: adding a known entry moves
 * it there, a maximum drops entries from the front, and load and store pass the list through one
 * section of an INI file. The tests drive the list through its public calls and compare entries()
 * with literal lists, oldest first. Tests that need a file write its exact bytes into a temporary
 * folder beforehand.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestSupport.h"
#include "settings/IniFile.h"
#include "settings/RecentFileList.h"

using namespace tessarin;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

TEST(RecentFileListTest, AddMovesKnownEntriesToTheNewestPlace) {
    RecentFileList list(QStringLiteral("MRU Pics"));
    for (const char* p : {"/A.jpg", "/B.jpg", "/C.jpg", "/a.JPG"})
        list.add(QLatin1String(p));
    EXPECT_EQ(list.entries(), QStringList({"/B.jpg", "/C.jpg", "/A.jpg"}));
}

TEST(RecentFileListTest, ACaseSensitiveListKeepsNamesThatDifferOnlyInCase) {
    RecentFileList list(QStringLiteral("MRU Pics"), Qt::CaseSensitive);
    // The third path equals the first letter for letter, so it moves that entry behind
    // /BILDER/A.JPG instead of adding a third one.
    for (const char* p : {"/bilder/a.jpg", "/BILDER/A.JPG", "/bilder/a.jpg"})
        list.add(QLatin1String(p));
    EXPECT_EQ(list.entries(), QStringList({"/BILDER/A.JPG", "/bilder/a.jpg"}));
    list.remove(QStringLiteral("/bilder/A.jpg")); // not there in this spelling
    EXPECT_EQ(list.entries().size(), 2);
    list.remove(QStringLiteral("/bilder/a.jpg"));
    EXPECT_EQ(list.entries(), QStringList({"/BILDER/A.JPG"}));
}

TEST(RecentFileListTest, EveryChangeIsAnnouncedOnce) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Standard.ini"));
    writeBytes(ini, "[MRU Config]\r\nF0=a.ini\r\nF1=b.ini\r\nF2=A.INI\r\n");
    RecentFileList list(QStringLiteral("MRU Config"));
    QList<QStringList> seen;
    // The callback reads the list while the change is being announced, so each snapshot also
    // proves that the entries are already up to date by then. Loading three lines counts as one
    // change.
    list.setOnChange([&] { seen << list.entries(); });
    list.load(ini);
    list.add(QStringLiteral("c.ini"));
    list.remove(QStringLiteral("B.INI"));
    list.setMaximum(1);
    list.clear();
    // The duplicate in another case moves the entry and keeps its first spelling.
    const QList<QStringList> expected = {
        {"b.ini", "a.ini"}, {"b.ini", "a.ini", "c.ini"}, {"a.ini", "c.ini"}, {"c.ini"}, {}};
    EXPECT_EQ(seen, expected);
}

TEST(RecentFileListTest, TheMaximumDropsTheOldestEntries) {
    RecentFileList list(QStringLiteral("MRU Pics"));
    for (const char* p : {"a", "b", "c"})
        list.add(QLatin1String(p));
    list.setMaximum(2);
    EXPECT_EQ(list.entries(), QStringList({"b", "c"}));
    list.add(QStringLiteral("d"));
    EXPECT_EQ(list.entries(), QStringList({"c", "d"}));
    list.setMaximum(0);
    list.add(QStringLiteral("e"));
    EXPECT_TRUE(list.entries().isEmpty());
    // A value above the bound is cut to it, not refused.
    list.setMaximum(99);
    EXPECT_EQ(list.maximum(), RecentFileList::LargestMaximum);
}

TEST(RecentFileListTest, StoresAndLoadsItsSection) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Standard.ini"));
    writeBytes(ini, "[Settings]\r\nlfdnr=1\r\n[MRU Pics]\r\nF5=old\r\nx=/z.png\r\nF0=/y.png\r\n");
    RecentFileList list(QStringLiteral("MRU Pics"));
    list.load(ini);
    EXPECT_EQ(list.entries(), QStringList({"old", "/z.png", "/y.png"})); // line order, keys ignored
    list.add(QStringLiteral("/neu.jpg"));
    // Leaves /y.png and /neu.jpg of the four entries; store then numbers them anew from F0,
    // whatever keys they had.
    list.setMaximum(2);
    list.store(ini);
    EXPECT_EQ(
        readBytes(ini),
        QByteArray("[Settings]\r\nlfdnr=1\r\n\r\n[MRU Pics]\r\nF0=/y.png\r\nF1=/neu.jpg\r\n"));

    // Storing an empty list has to take out the old F lines but keep the section heading.
    list.clear();
    list.store(ini);
    EXPECT_TRUE(IniFile(ini).hasSection(QStringLiteral("MRU Pics")));
    EXPECT_TRUE(IniFile(ini).sectionEntries(QStringLiteral("MRU Pics")).empty());
}

} // namespace
