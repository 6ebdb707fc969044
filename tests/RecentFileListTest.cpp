#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestSupport.h"
#include "app/RecentFileList.h"
#include "settings/IniFile.h"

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
    list.setMaximum(2);
    list.store(ini);
    EXPECT_EQ(
        readBytes(ini),
        QByteArray("[Settings]\r\nlfdnr=1\r\n\r\n[MRU Pics]\r\nF0=/y.png\r\nF1=/neu.jpg\r\n"));

    list.clear();
    list.store(ini);
    EXPECT_TRUE(IniFile(ini).hasSection(QStringLiteral("MRU Pics")));
    EXPECT_TRUE(IniFile(ini).sectionEntries(QStringLiteral("MRU Pics")).empty());
}

} // namespace
