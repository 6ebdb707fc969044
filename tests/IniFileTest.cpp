/*
 * Pins down how INI files are parsed, changed and written back. A table of texts checks the
 * integer parser alone; the other tests put exact bytes in a temporary folder, or start from no
 * file, and compare looked-up values or the bytes on disk. Writes change the object in memory and
 * save() puts them in the file, so a write is checked only after save(), often through a second
 * IniFile.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "core/Error.h"
#include "settings/IniFile.h"

using namespace tessarin;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// An expected nullopt means the text is refused, which differs from reading as 0.
struct IntegerCase {
    const char* text;
    std::optional<qint32> expected;
};

class IniIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ParsesAsTheDialectReadsIt) {
    EXPECT_EQ(parseIniInteger(QString::fromLatin1(GetParam().text)), GetParam().expected)
        << GetParam().text;
}

// Eight hex digits fill the 32 bits, so $FFFFFFFF reads as -1, while $100000000 needs a 33rd bit
// and is refused; decimal stops at 2147483647. The smallest value is spelled -2147483647 - 1
// because 2147483648 does not fit a 32-bit int and C++ applies the minus only afterwards.
INSTANTIATE_TEST_SUITE_P(
    Table, IniIntegerTest,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"42", 42}, IntegerCase{" 42 ", 42},
                      IntegerCase{"-12", -12}, IntegerCase{"+7", 7}, IntegerCase{"0x10", 16},
                      IntegerCase{"0X1f", 31}, IntegerCase{"$10", 16}, IntegerCase{"-$10", -16},
                      IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", -2147483647 - 1},
                      IntegerCase{"2147483648", std::nullopt},
                      IntegerCase{"$100000000", std::nullopt}, IntegerCase{"abc", std::nullopt},
                      IntegerCase{"12a", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                      IntegerCase{"", std::nullopt}, IntegerCase{"$", std::nullopt},
                      IntegerCase{"0x", std::nullopt}, IntegerCase{"-", std::nullopt},
                      IntegerCase{"$1G", std::nullopt}));

class IniFileTest : public ::testing::Test {
protected:
    QString file(const QString& name = QStringLiteral("test.ini")) const {
        return m_dir.filePath(name);
    }
    // Googletest makes a new fixture object for each test, and the folder is removed with that
    // object, so tests do not see each other's files.
    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, MissingFileReadsEmptyAndGivesDefaults) {
    const IniFile ini(file(QStringLiteral("missing.ini")));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Settings")));
    EXPECT_EQ(ini.readString(QStringLiteral("Settings"), QStringLiteral("a"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Settings"), QStringLiteral("a"), 7), 7);
    EXPECT_TRUE(ini.readBool(QStringLiteral("Settings"), QStringLiteral("a"), true));
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreLetterCase) {
    writeBytes(file(), "[wizard SECTION]\r\nSEARCHPATH=/x\r\n");
    const IniFile ini(file());
    EXPECT_EQ(ini.value(QStringLiteral("Wizard Section"), QStringLiteral("searchPath")),
              QStringLiteral("/x"));
}

TEST_F(IniFileTest, BooleansAndIntegersFallBackToTheDefault) {
    writeBytes(file(), "[S]\nyes=true\nempty=\nnum=2\nzero=0\nhex=0x10\n");
    const IniFile ini(file());
    const QString s = QStringLiteral("S");
    // The same text gives both answers, so the default decides; reading "true" as a value would
    // break one of these two checks.
    EXPECT_FALSE(ini.readBool(s, QStringLiteral("yes"), false)); // a word is no number
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("yes"), true));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("empty"), true));
    // Here and in the next check the default is the opposite of the expected answer, so the result
    // has to come from the file.
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("num"), false));
    EXPECT_FALSE(ini.readBool(s, QStringLiteral("zero"), true));
    EXPECT_EQ(ini.readInteger(s, QStringLiteral("hex"), 0), 16);
}

TEST_F(IniFileTest, WriteReplacesInPlaceAppendsToSectionAndAddsSections) {
    writeBytes(file(), "; a comment\r\n[One]\r\na=1\r\nb=2\r\n\r\n[Two]\r\nx=9\r\n");
    IniFile ini(file());
    // The existing line keeps its spelling: a=1 becomes a=10, not A=10.
    ini.writeString(QStringLiteral("one"), QStringLiteral("A"), QStringLiteral("10"));
    // A new key goes after the last key of its section, ahead of the blank line that separates
    // [Two].
    ini.writeString(QStringLiteral("One"), QStringLiteral("c"), QStringLiteral("3"));
    ini.writeString(QStringLiteral("Three"), QStringLiteral("k"), QStringLiteral("v"));
    ini.save();
    EXPECT_EQ(readBytes(file()), QByteArray("; a comment\r\n[One]\r\na=10\r\nb=2\r\nc=3\r\n\r\n"
                                            "[Two]\r\nx=9\r\n\r\n[Three]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, KeepsTheLineEndingsOfTheFile) {
    writeBytes(file(), "[S]\na=1\n");
    IniFile ini(file());
    ini.writeString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
    ini.save();
    // The added line takes the bare LF of the existing ones; a file that starts from nothing gets
    // CR LF, as TextIsWindows1252OnDisk shows.
    EXPECT_EQ(readBytes(file()), QByteArray("[S]\na=1\nb=2\n"));
}

TEST_F(IniFileTest, EraseSectionRemovesEveryCopyAndKeepsTheRest) {
    writeBytes(file(), "[A]\nx=1\n[MRU Pics]\nF0=a\n[B]\ny=2\n[mru pics]\nF0=b\n");
    IniFile ini(file());
    ini.eraseSection(QStringLiteral("MRU Pics"));
    // Both spellings are gone by now, so this adds a single empty section at the end, set off by a
    // blank line.
    ini.addSection(QStringLiteral("MRU Pics"));
    ini.save();
    EXPECT_EQ(readBytes(file()), QByteArray("[A]\nx=1\n[B]\ny=2\n\n[MRU Pics]\n"));
}

TEST_F(IniFileTest, ValuesAreCutAt2047Characters) {
    const QByteArray longValue(3000, 'x');
    writeBytes(file(), "[S]\nk=" + longValue + "\n");
    const IniFile ini(file());
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("k"))->size(), 2047);
}

TEST_F(IniFileTest, TextIsWindows1252OnDisk) {
    IniFile ini(file());
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("©ä€ß"));
    ini.save();
    // The euro sign is the telling byte: 0x80 in Windows-1252, absent from Latin-1.
    EXPECT_EQ(readBytes(file()), QByteArray("[S]\r\nk=\xA9\xE4\x80\xDF\r\n"));
    EXPECT_EQ(IniFile(file()).value(QStringLiteral("S"), QStringLiteral("k")),
              QStringLiteral("©ä€ß"));
}

TEST_F(IniFileTest, CharactersOutsideWindows1252AreKeptAsUtf8) {
    const QString text = QStringLiteral("Łódź 日本 ©");
    IniFile ini(file());
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), text);
    ini.save();
    // One character that Windows-1252 lacks, such as Ł, is enough to write UTF-8 with a byte order
    // mark in front.
    EXPECT_TRUE(readBytes(file()).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(IniFile(file()).value(QStringLiteral("S"), QStringLiteral("k")), text);
}

TEST_F(IniFileTest, EveryByteSurvivesAReadAndAWrite) {
    QByteArray all("[S]\r\nk=");
    // Starts at 0x20 because the line break bytes lie below it. The range includes 0x81, 0x8D,
    // 0x8F, 0x90 and 0x9D, to which Windows-1252 assigns no character; they too must come back
    // unchanged.
    for (int b = 0x20; b < 0x100; ++b)
        all += char(b);
    all += "\r\n";
    writeBytes(file(), all);
    IniFile(file()).save();
    EXPECT_EQ(readBytes(file()), all);
}

TEST_F(IniFileTest, BlanksAndQuotesAtTheEndsRoundTrip) {
    // Unlike blanks typed around a value by hand, blanks and quotes passed to writeString belong
    // to the value. The last entry is empty: its key has to be found, not be missing.
    const QStringList values = {QStringLiteral(" lead"), QStringLiteral("trail "),
                                QStringLiteral("\"quoted\""), QStringLiteral("a \"b\" c"),
                                QString()};
    IniFile ini(file());
    for (int i = 0; i < values.size(); ++i)
        ini.writeString(QStringLiteral("S"), QString::number(i), values[i]);
    ini.save();
    const IniFile back(file());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(back.value(QStringLiteral("S"), QString::number(i)), values[i]);
}

TEST_F(IniFileTest, HandWrittenBlanksAroundKeysAndValuesAreIgnored) {
    writeBytes(file(), "  [ S ]  \n  key  =  value  \n");
    EXPECT_EQ(IniFile(file()).value(QStringLiteral("S"), QStringLiteral("key")),
              QStringLiteral("value"));
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddKeys) {
    IniFile ini(file());
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("a\n[X]\r\nb=1"));
    ini.save();
    const IniFile back(file());
    EXPECT_FALSE(back.hasSection(QStringLiteral("X")));
    // Each CR or LF turns into one blank: the lone LF after a leaves one, the CR LF after [X]
    // leaves two.
    EXPECT_EQ(back.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("a [X]  b=1"));
}

TEST_F(IniFileTest, RefusedWriteRaisesAndLeavesTheFileAlone) {
    // A folder where the file should be: the system refuses the write even for root.
    QDir(m_dir.path()).mkdir(QStringLiteral("Standard.ini"));
    IniFile blocked(file(QStringLiteral("Standard.ini")));
    // Neither opening nor writing raises here; the error comes from save().
    blocked.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    try {
        blocked.save();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(),
                  QStringLiteral("Unable to write to ") + file(QStringLiteral("Standard.ini")));
    }

    // save() does not create missing folders.
    IniFile missingFolder(m_dir.filePath(QStringLiteral("no/such/folder/x.ini")));
    missingFolder.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_THROW(missingFolder.save(), Error);
}

TEST_F(IniFileTest, SaveReplacesTheFileWithoutLeavingTemporaryFiles) {
    writeBytes(file(), "[S]\nk=old\n");
    IniFile ini(file());
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
    ini.save();
    // The listing must equal this one name, so another file listed beside it fails the check.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("test.ini")});
    EXPECT_EQ(readBytes(file()), QByteArray("[S]\nk=new\n"));
}

} // namespace
