#pragma once

#include <ostream>
#include <vector>

#include <QString>
#include <QStringList>

// The golden outputs table: configurations, each run on the pictures of tests/data/golden/,
// and the SHA-256 of every file written, of what the command-line tool printed and of the
// running number it left, as tests/data/golden/outputs.txt records them. The command-line
// tool's run of each case is tests/GoldenOutputsTest.cpp; the desktop program's save
// command writes the same files (tests/GoldenDesktopTest.cpp).
//
// TESSARIN_GOLDEN_WRITE=1 writes the figures of this build into the table instead of
// comparing them (run the cases one after another then, as the program does:
// tessarin_core_tests --gtest_filter='*GoldenOutputs.*'); the sources are made by
// scripts/make-golden-fixtures.

namespace tessarin::test {

enum class GoldenRoad { Compose, Protect, Batch };

struct GoldenCase {
    const char* name;
    GoldenRoad road;
    // "name=file" pairs, separated by blanks: the sources as they are laid out in the
    // source folder (names may hold folders), each from a file of tests/data. The first is
    // the picture of compose. "name=@cut:N:file" takes the first N bytes of the file,
    // "name=@text:WORDS" a file holding those words.
    const char* sources;
    // "key=value" lines of section "Settings" over the base configuration; @DATA@ is
    // tests/data, @WORK@ the work folder.
    const char* settings = "";
    // compose: the output file's name in the output folder.
    const char* output = "";
    // Lines of the "Wizard Section" over the base wizard options.
    const char* wizard = "";
    int jobs = 1;
};

// A failing case is named, not dumped as bytes.
inline void PrintTo(const GoldenCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<GoldenCase>& goldenCases();

// One case's work folder (sources in "quelle", outputs in "ausgabe") and its configuration
// "Standard.ini" in the program folder given, laid out by the constructor: the sources
// with one modification time (the file date placeholder shows it), the configuration with
// the base lines and the case's over them.
class GoldenWork {
public:
    GoldenWork(const GoldenCase& c, const QString& programFolder, const QString& root);
    const QString& root() const { return m_root; }
    QString sources() const;
    QString output() const;
    QString configuration() const { return m_configuration; }
    // The source files, in the order of the case.
    const QStringList& pictures() const { return m_pictures; }

    // The table's lines for what the run left: its status, what it printed (the work
    // folder's path taken out) and, for each file below the work folder that is no source,
    // its path and SHA-256, and the running number in the configuration.
    QStringList lines(int status, const QString& out, const QString& err) const;
    // Only the files written and the running number.
    QStringList fileLines() const;

private:
    QString line(const QString& entry, const QString& value) const;

    QString m_name;
    QString m_root;
    QString m_configuration;
    QStringList m_pictures;
};

// The table's lines of one case, "<case> <entry> <value>", in the order written.
QStringList recordedLines(const QString& name);
// Replaces the case's lines in the table, keeping the order of goldenCases().
void recordLines(const QString& name, const QStringList& lines);
// True when the figures are to be written rather than compared.
bool writingGoldenTable();

} // namespace tessarin::test
