// The golden outputs table (GoldenTable.h) through the command-line tool: every case run
// as its command, every byte written and printed as recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "GoldenTable.h"
#include "TestSupport.h"

using namespace tessarin::test;

namespace {

// Google Test builds this fixture anew for every case, so each one starts with an empty work
// folder and leaves nothing behind for the next.
class GoldenOutputs : public ::testing::TestWithParam<GoldenCase> {
protected:
    ProgramFolderFixture program;
    QTemporaryDir work;
};

TEST_P(GoldenOutputs, EveryByteAsRecorded) {
    const GoldenCase& c = GetParam();
    ASSERT_TRUE(work.isValid());
    // Must stand before the command runs: building it writes the sources and the configuration the
    // command reads.
    const GoldenWork run(c, program.path(), work.path());
    QStringList arguments;
    switch (c.road) {
    case GoldenRoad::Compose:
        arguments << QStringLiteral("compose") << run.pictures().first()
                  << run.output() + QLatin1Char('/') + QLatin1String(c.output);
        break;
    case GoldenRoad::Protect:
        arguments << QStringLiteral("protect") << run.pictures();
        break;
    case GoldenRoad::Batch:
        arguments << QStringLiteral("batch") << QStringLiteral("--search") << run.sources()
                  << QStringLiteral("--output") << run.output() << QStringLiteral("--jobs")
                  << QString::number(c.jobs);
        break;
    }
    const CliResult r = runCli(arguments);
    // Taken only after the command has returned, since the running number and the written files
    // are read back from disk here.
    const QStringList lines = run.lines(r.status, r.out, r.err);
    const QString name = QString::fromUtf8(c.name);
    // When recording, the case ends here without comparing anything, so a pass in this mode proves
    // nothing about the output.
    if (writingGoldenTable()) {
        recordLines(name, lines);
        return;
    }
    const QStringList recorded = recordedLines(name);
    ASSERT_FALSE(recorded.isEmpty()) << "no figures recorded for " << c.name;
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
              recorded.join(QLatin1Char('\n')).toStdString())
        << "stdout:\n"
        << r.out.toStdString() << "stderr:\n"
        << r.err.toStdString();
}

std::string caseName(const ::testing::TestParamInfo<GoldenCase>& info) {
    std::string name = info.param.name;
    // Google Test allows no hyphen in a parameter's name, so "jpeg-q10" runs as "jpeg_q10".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenOutputs, ::testing::ValuesIn(goldenCases()), caseName);

// One job and three give the same files and log.
TEST(GoldenOutputsTable, BatchesWithThreeJobsAsWithOne) {
    for (const GoldenCase& c : goldenCases()) {
        const QString name = QString::fromUtf8(c.name);
        if (c.road != GoldenRoad::Batch || !name.endsWith(QLatin1String("-j3")))
            continue;
        // "batch-jpg-j3" loses its last three characters and is paired with "batch-jpg-j1".
        QStringList one = recordedLines(name.chopped(3) + QStringLiteral("-j1"));
        QStringList three = recordedLines(name);
        // The leading case name differs between the two by design, so only the entry and its value
        // are compared.
        for (QString& l : one)
            l = l.section(QLatin1Char(' '), 1);
        for (QString& l : three)
            l = l.section(QLatin1Char(' '), 1);
        // Two missing recordings would otherwise compare as equal.
        EXPECT_FALSE(one.isEmpty()) << c.name;
        EXPECT_EQ(one, three) << c.name;
    }
}

} // namespace
