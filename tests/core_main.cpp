#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

// The core needs no widgets, but drawing text needs fonts and fonts need a
// QGuiApplication, as the command-line tool makes one when it draws text; the offscreen
// platform needs no display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder Qt warns on stderr, and the warning would end up in the
    // list of tests that CTest reads from this program. A private folder keeps it quiet.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
