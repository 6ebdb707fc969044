#pragma once

// What the main window's tests share (MainWindowTest.cpp, MainWindowSettingsTest.cpp,
// MainWindowPagesTest.cpp): the program's windows started on a program folder of their own,
// message boxes answered with `answer`, and the reading of the configuration files.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/StartScreen.h"
#include "core/ui/MessageBoxes.h"
#include "settings/IniFile.h"

namespace tessarin::test {

inline const QString MissingGraphic =
    QStringLiteral("Bilddatei für Grafikwasserzeichen nicht gefunden, Einstellung wird gelöscht!");

inline std::string str(const QString& s) {
    return s.toStdString();
}
inline std::string joined(const QStringList& lines) {
    return str(lines.join(QLatin1Char('\n')));
}

// The section's lines as "key=value", in file order.
inline QStringList sectionLines(const QString& path, const char* section) {
    QStringList lines;
    for (const auto& [key, value] : IniFile(path).sectionEntries(QLatin1String(section)))
        lines << key + QLatin1Char('=') + value;
    return lines;
}

inline QString settingsValue(const QString& path, const char* key) {
    return IniFile(path)
        .value(QStringLiteral("Settings"), QLatin1String(key))
        .value_or(QStringLiteral("<missing>"));
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxHandler([this](QWidget*, MessageKind kind, const QString& text) {
            messages << text;
            kinds.push_back(kind);
            if (onMessage)
                onMessage();
            return answer;
        });
    }
    void TearDown() override {
        setMessageBoxHandler({});
        setHintsShown(true);
    }

    // Creates the windows and ends the start screen, which shows the main window.
    std::unique_ptr<TessarinWindows> startProgram() {
        auto windows = std::make_unique<TessarinWindows>();
        windows->startform->end();
        return windows;
    }

    QString standardIni() const { return folder.file(QStringLiteral("Standard.ini")); }

    ProgramFolderFixture folder;
    QStringList messages;
    std::vector<MessageKind> kinds;
    std::function<void()> onMessage;
    bool answer = true;
};

} // namespace tessarin::test
