#include <gtest/gtest.h>

#include <QGuiApplication>

// The core needs no widgets, but drawing text needs fonts and fonts need a
// QGuiApplication, as in the command-line tool; the offscreen platform needs no display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
