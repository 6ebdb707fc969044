/*
 * Checks how settings travel between a MemorySettings object and an ini file. The line marker
 * functions and the reading order are tested on their own; the remaining tests use a fixture that
 * puts ini files into a temporary folder. Reading tests write chosen bytes, run the readers and
 * compare the values held afterwards. Writing tests go the other way and inspect the result
 * through IniFile, as raw bytes or by reading it back. Wizard and preview window keys are looked
 * up with their section named.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "core/Error.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

struct SplitCase {
    const char* text;
    QStringList lines;
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

// The text goes in as Latin-1 and is printed again on failure, as the rows differ only in blanks
// and markers.
TEST_P(SplitLinesTest, SplitsAtEveryMarker) {
    EXPECT_EQ(SplitLines(QString::fromLatin1(GetParam().text)), GetParam().lines)
        << GetParam().text;
}

// Most rows deal with the end of the text: a last line holding only blanks or control characters
// is dropped, but just one such line, so "a", " ", " " comes back as "a", " ". Blank lines at the
// start or in the middle stay. The last marker may be missing, and a marker in capitals is plain
// text.
INSTANTIATE_TEST_SUITE_P(Table, SplitLinesTest,
                         ::testing::Values(SplitCase{"a*lbreak*b*lbreak*", {"a", "b"}},
                                           SplitCase{"a*lbreak* *lbreak*", {"a"}},
                                           SplitCase{"a*lbreak**lbreak*b*lbreak*", {"a", "", "b"}},
                                           SplitCase{"no marker", {"no marker"}}, SplitCase{"", {}},
                                           SplitCase{"*lbreak*", {}},
                                           SplitCase{"a*lbreak*\t\x01*lbreak*", {"a"}},
                                           SplitCase{" *lbreak*a*lbreak*", {" ", "a"}},
                                           SplitCase{"a*lbreak*b", {"a", "b"}},
                                           SplitCase{"a*LBREAK*b", {"a*LBREAK*b"}},
                                           SplitCase{"a*lbreak* *lbreak* *lbreak*", {"a", " "}}));

// The marker ends a line rather than separating two, which keeps an empty list apart from a list
// with one empty line. That single empty line does not survive the way back, because SplitLines
// turns a lone marker into an empty list.
TEST(JoinLinesTest, EveryLineIsFollowedByTheMarker) {
    EXPECT_EQ(JoinLines({"a", "b"}), QStringLiteral("a*lbreak*b*lbreak*"));
    EXPECT_EQ(JoinLines({}), QString());
    EXPECT_EQ(JoinLines({""}), QStringLiteral("*lbreak*"));
    EXPECT_EQ(SplitLines(JoinLines({"a", "", "b"})), QStringList({"a", "", "b"}));
}

TEST(SettingsTableTest, ReadingOrderCoversEverySettingButAlwaysOnTop) {
    // Begin and end come from two calls, so settingsReadOrder() has to return the same container
    // each time. The set drops repeated pointers, so a smaller size reveals a duplicate.
    std::set<const SettingKey*> read(settingsReadOrder().begin(), settingsReadOrder().end());
    EXPECT_EQ(read.size(), settingsReadOrder().size()) << "a key is read twice";
    for (const SettingKey& key : settingsTable()) {
        if (qstrcmp(key.section, SettingsSection) != 0)
            continue;
        // Looks up the address, not the name: the reading order must point at the entries of
        // settingsTable() itself, as a copy of a key would count as not read.
        const bool isRead = read.count(&key) > 0;
        EXPECT_EQ(isRead, qstrcmp(key.key, "alwaysontop") != 0) << key.key;
    }
}

// gtest builds a new fixture object for each test, so each one starts with an empty folder, which
// QTemporaryDir removes again at the end.
class SettingsFileTest : public ::testing::Test {
protected:
    QString file(const QString& name = QStringLiteral("Standard.ini")) const {
        return m_dir.filePath(name);
    }
    // Replaces the file and reads it into a fresh object, so nothing carries over from an earlier
    // call in the same test. A test that needs values left from before calls ReadSettings itself.
    MemorySettings read(const QByteArray& content) {
        writeBytes(file(), content);
        MemorySettings s;
        ReadSettings(file(), s);
        ReadAlwaysOnTop(file(), s);
        ReadWizardSettings(file(), s);
        return s;
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsFileTest, AMissingFileGivesTheDefaults) {
    MemorySettings s;
    // These two values differ from the defaults on purpose: the reader has to set them back to 1
    // and the standard text, not merely leave the object alone.
    s.setValue(setting("saveformat"), 3);
    s.setValue(setting("text"), QStringList{"x"});
    ReadSettings(file(QStringLiteral("missing.ini")), s);
    EXPECT_TRUE(s.boolean("saveas"));
    EXPECT_FALSE(s.boolean("saveasorg"));
    EXPECT_EQ(s.integer("saveformat"), 1); // "GIF"
    EXPECT_TRUE(s.boolean("useorgfilename"));
    EXPECT_TRUE(s.boolean("createthumbnails.single"));
    EXPECT_TRUE(s.boolean("createframe"));
    EXPECT_EQ(s.text("frameborder"), QStringLiteral("2"));
    EXPECT_EQ(s.integer("framecolor"), 0);
    EXPECT_EQ(s.lines("text"), QStringList{"%(c)% 2003 by Mustermann"});
    EXPECT_EQ(s.lines("jpegcomment"), QStringList{"Copyright by Mustermann"});
    EXPECT_EQ(s.text("font.name"), QStringLiteral("Arial"));
    // 255 is 0x0000FF, which is red, since the colour number keeps red in its low byte.
    EXPECT_EQ(s.integer("font.color"), 255);
    EXPECT_EQ(s.integer("font.size"), 10);
    EXPECT_TRUE(s.boolean("textleft.top"));
    EXPECT_TRUE(s.boolean("picleft.bottom"));
    EXPECT_EQ(s.integer("texttransparency"), 200);
    EXPECT_EQ(s.integer("pictransparency"), 200);
    EXPECT_EQ(s.text("outputpath"), QDir::homePath() + QLatin1Char('/'));
    EXPECT_EQ(s.value(setting(PreviewWindowSection, "left")).toInt(), 355);
    // ReadWizardSettings is not called in this test, so the wizard default has to be there without
    // it.
    EXPECT_EQ(s.value(setting(WizardSection, "savefolder")).toString(),
              QDir::homePath() + QStringLiteral("/geschützte Bilder"));
}

// Out of range numbers are moved to the nearest limit instead of being replaced by the default: 9
// becomes 6 for stretchfilter, 5000 becomes 1000 for textbottom.add and -5 becomes 0 for
// textright.add. Section and key names match in any letter case, as [settings] and LFDNR show.
TEST_F(SettingsFileTest, OddValuesReadAsTheControlsTakeThem) {
    const MemorySettings s = read("[settings]\r\n"
                                  "LFDNR=0x10\r\n"
                                  "saveformat=2\r\n"
                                  "pngfilter=0\r\n"
                                  "savesettings=yes\r\n"
                                  "showhints=$1\r\n"
                                  "jpegcomression=0\r\n"
                                  "stretchfilter=9\r\n"
                                  "texttop.add=abc\r\n"
                                  "textbottom.add=5000\r\n"
                                  "textright.add=-5\r\n"
                                  "textleft.add=0x10\r\n"
                                  "pictop.add= 12\r\n"
                                  "frameborder=2000\r\n"
                                  "text=a*lbreak* *lbreak*\r\n"
                                  "jpegcomment=a*lbreak**lbreak*b*lbreak*\r\n"
                                  "[PreviewWindow Section]\r\nzoomfaktor=1000\r\n");
    // A plain integer key accepts hexadecimal, so 0x10 is 16, unlike the same text in textleft.add
    // below.
    EXPECT_EQ(s.integer("lfdnr"), 16);
    EXPECT_EQ(s.integer("saveformat"), 2);
    EXPECT_EQ(s.integer("pngfilter"), 0);
    EXPECT_TRUE(s.boolean("savesettings")); // a word gives the default
    EXPECT_TRUE(s.boolean("showhints"));
    EXPECT_EQ(s.integer("jpegcomression"), 1);
    EXPECT_EQ(s.integer("stretchfilter"), 6);
    EXPECT_EQ(s.integer("texttop.add"), 0);
    EXPECT_EQ(s.integer("textbottom.add"), 1000);
    EXPECT_EQ(s.integer("textright.add"), 0);
    EXPECT_EQ(s.integer("textleft.add"), 0); // the field reads decimal only
    EXPECT_EQ(s.integer("pictop.add"), 12);
    // This setting is kept as text, yet its number is still limited.
    EXPECT_EQ(s.text("frameborder"), QStringLiteral("1000"));
    EXPECT_EQ(s.lines("text"), QStringList{"a"});
    EXPECT_EQ(s.lines("jpegcomment"), QStringList({"a", "", "b"}));
    EXPECT_EQ(s.value(setting(PreviewWindowSection, "zoomfaktor")).toInt(), 250);
}

// A number with letters behind it is not cut down to its digits: 12pt gives the default 10, not
// 12.
TEST_F(SettingsFileTest, LettersInAnIntegerGiveItsDefault) {
    const MemorySettings s = read("[Settings]\nlfdnr=zwölf\nfont.size=12pt\n");
    EXPECT_EQ(s.integer("lfdnr"), 0);
    EXPECT_EQ(s.integer("font.size"), 10);
}

TEST_F(SettingsFileTest, TheFontStyleIsExactlyTheFlagsRead) {
    MemorySettings s = read("[Settings]\nfont.style.bold=1\nfont.style.italic=1\n");
    EXPECT_TRUE(s.boolean("font.style.bold"));
    // The second file does not mention bold. Reading it into the same object must clear the flag
    // set by the first file, or styles would add up from one file to the next.
    writeBytes(file(), "[Settings]\nfont.style.italic=1\n");
    ReadSettings(file(), s);
    EXPECT_FALSE(s.boolean("font.style.bold"));
    EXPECT_TRUE(s.boolean("font.style.italic"));
}

TEST_F(SettingsFileTest, RadioButtonsKeepOneOfTheirGroupOn) {
    struct Case {
        QByteArray content;
        bool saveas, saveasorg;
    };
    // In the first row saveas=0 has no effect while saveas is the selected button; saveasorg=1
    // then takes the selection and switches saveas off.
    const Case cases[] = {
        {"saveas=0\nsaveasorg=1\n", false, true},
        {"saveas=1\nsaveasorg=1\n", false, true}, // the later one wins
        {"saveas=0\nsaveasorg=0\n", true, false}, // the selected one cannot be switched off
        {"saveas=1\nsaveasorg=0\n", true, false},
    };
    for (const Case& c : cases) {
        const MemorySettings s = read("[Settings]\n" + c.content);
        EXPECT_EQ(s.boolean("saveas"), c.saveas) << c.content.constData();
        EXPECT_EQ(s.boolean("saveasorg"), c.saveasorg) << c.content.constData();
    }
    const MemorySettings w =
        read("[Wizard Section]\nusegifformat=1\nsaveinorgfolder=1\nsaveinnewfolder=0\n");
    EXPECT_TRUE(w.value(setting(WizardSection, "usegifformat")).toBool());
    // The file does not name usejpgformat; it is off because usegifformat took the selection of
    // their group.
    EXPECT_FALSE(w.value(setting(WizardSection, "usejpgformat")).toBool());
    EXPECT_TRUE(w.value(setting(WizardSection, "saveinorgfolder")).toBool());
    EXPECT_FALSE(w.value(setting(WizardSection, "saveinnewfolder")).toBool());
}

TEST_F(SettingsFileTest, WizardKeysAreFoundWhateverTheirLetterCase) {
    const MemorySettings s = read("[WIZARD SECTION]\nsearchPath=/bilder\nSearchJPG=0\n");
    EXPECT_EQ(s.value(setting(WizardSection, "searchpath")).toString(), QStringLiteral("/bilder"));
    EXPECT_FALSE(s.value(setting(WizardSection, "searchjpg")).toBool());
}

// The writer changes its own keys within the existing file. The wizard section counts as foreign
// here too, as WriteWizardSettings is responsible for it.
TEST_F(SettingsFileTest, WritingKeepsTheSectionsAndKeysOfOtherWriters) {
    writeBytes(file(), "[MRU Pics]\r\nF0=/a.jpg\r\n[Settings]\r\nforeign=1\r\nlfdnr=3\r\n"
                       "[Wizard Section]\r\nsearchpath=/x\r\n[Other]\r\nz=1\r\n");
    MemorySettings s;
    s.setValue(setting("lfdnr"), 42);
    WriteSettings(file(), s);
    // Opened after the write, so the checks see what reached the disk.
    const IniFile ini(file());
    EXPECT_EQ(ini.value(QStringLiteral("MRU Pics"), QStringLiteral("F0")),
              QStringLiteral("/a.jpg"));
    EXPECT_EQ(ini.value(QStringLiteral("Settings"), QStringLiteral("foreign")),
              QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("Settings"), QStringLiteral("lfdnr")), QStringLiteral("42"));
    EXPECT_EQ(ini.value(QStringLiteral("Wizard Section"), QStringLiteral("searchpath")),
              QStringLiteral("/x"));
    EXPECT_EQ(ini.value(QStringLiteral("Other"), QStringLiteral("z")), QStringLiteral("1"));
}

TEST_F(SettingsFileTest, ANewFileHoldsTheKeysInTableOrder) {
    MemorySettings s;
    WriteSettings(file(), s);
    const IniFile ini(file());
    std::vector<QString> written;
    // Entries are collected section by section in this order, while the expected list follows the
    // table. They agree only if the table also lists the main window keys first, then the preview
    // window keys, then the settings.
    for (const char* section : {MainWindowSection, PreviewWindowSection, SettingsSection}) {
        for (const auto& [key, value] : ini.sectionEntries(QLatin1String(section)))
            written.push_back(QLatin1String(section) + QLatin1Char('/') + key);
    }
    std::vector<QString> expected;
    for (const SettingKey& key : settingsTable()) {
        const QString section = QLatin1String(key.section);
        if (section == QLatin1String(MainWindowSection) ||
            section == QLatin1String(PreviewWindowSection) ||
            section == QLatin1String(SettingsSection))
            expected.push_back(section + QLatin1Char('/') + key.name());
    }
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Wizard Section")));
    EXPECT_EQ(ini.value(QStringLiteral("Settings"), QStringLiteral("text")),
              QStringLiteral("%(c)% 2003 by Mustermann*lbreak*"));
}

// The values are ones easily damaged on the way: an empty line between others, a sign outside
// ASCII, a leading blank, a negative number and a colour using several bytes.
TEST_F(SettingsFileTest, WhatIsWrittenReadsBackTheSame) {
    MemorySettings a;
    a.setValue(setting("text"), QStringList{"Zeile 1", "", "© %DATUM%"});
    a.setValue(setting("newprotectedname"), QStringLiteral(" blank first"));
    a.setValue(setting("saveasorg"), true);
    a.setValue(setting("lfdnr"), -7);
    a.setValue(setting("texttop.add"), 33);
    a.setValue(setting("framecolor"), 0x00FF8040);
    a.setValue(setting(WizardSection, "usebmpformat"), true);
    WriteSettings(file(), a);
    WriteWizardSettings(file(), a);
    // Puts the same bytes back and reads them into a new object, so b can know the values only
    // from the file.
    const MemorySettings b = read(readBytes(file()));
    // Both tables are compared in full, so keys left at their defaults have to survive as well.
    for (const auto* table : {&settingsTable(), &wizardTable()}) {
        for (const SettingKey& key : *table)
            EXPECT_EQ(b.value(key), a.value(key)) << key.section << "/" << key.key;
    }
}

TEST_F(SettingsFileTest, TheSaveFlagWriterTouchesOnlyItsKey) {
    const QByteArray before =
        "[Settings]\r\nlfdnr=9\r\nsavesettings=1\r\n[MRU Config]\r\nF0=a.ini\r\n";
    writeBytes(file(), before);
    MemorySettings s;
    s.setValue(setting("savesettings"), false);
    // Changed in memory only: the file must keep lfdnr=9. Comparing raw bytes also catches altered
    // line ends or a changed order of keys.
    s.setValue(setting("lfdnr"), 100);
    WriteSaveSettingsFlag(file(), s);
    QByteArray expected = before;
    expected.replace("savesettings=1", "savesettings=0");
    EXPECT_EQ(readBytes(file()), expected);
}

TEST_F(SettingsFileTest, ARefusedWriteRaisesWithThePath) {
    // A folder already has the name of the file, so it cannot be opened for writing, whatever
    // rights the user running the test has.
    QDir(m_dir.path()).mkdir(QStringLiteral("Blocked.ini"));
    MemorySettings s;
    try {
        WriteSettings(file(QStringLiteral("Blocked.ini")), s);
        // FAIL returns from the test, so a write that raises nothing cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(),
                  QStringLiteral("Unable to write to ") + file(QStringLiteral("Blocked.ini")));
    }
}

} // namespace
