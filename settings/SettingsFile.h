#pragma once

#include <QString>
#include <QStringList>

#include "settings/WatermarkSettings.h"

namespace tessarin {

// Reading and writing the settings record from and to a settings file.
//
// Readers never fail: a missing file, section or key, or a value that is not a
// valid number, gives the key's default. Writers raise
// Error("Unable to write to <path>") when the file cannot be written; the file is
// then left as it was (every writer replaces the file in one atomic step).
// Writers touch only their own keys: other sections and keys in the file stay.

// The window sections and section "Settings" except "alwaysontop", in reading order.
void ReadSettings(const QString& path, WatermarkSettings& settings);

// The German text of a running number that could not be stored in the configuration at
// path (reason: the system's or the writer's text): the run ends there, so that no number
// is handed out twice.
QString runningNumberNotStoredText(const QString& path, const QString& reason);
// ... and before a run: it does not start.
QString runningNumberNotStorableText(const QString& path, const QString& reason);
// The window sections and section "Settings", "alwaysontop" included; not the
// "Wizard Section".
void WriteSettings(const QString& path, const WatermarkSettings& settings);
// Only "alwaysontop" (default false).
void ReadAlwaysOnTop(const QString& path, WatermarkSettings& settings);
// Only "savesettings".
void WriteSaveSettingsFlag(const QString& path, const WatermarkSettings& settings);
// The batch wizard's options in "Wizard Section".
void ReadWizardSettings(const QString& path, WatermarkSettings& settings);
void WriteWizardSettings(const QString& path, const WatermarkSettings& settings);

// Multi-line values: every line followed by "*lbreak*", the last one too.
QString JoinLines(const QStringList& lines);
// The lines between the markers; a blank last line (blanks and control characters
// only) is dropped, an earlier blank line stays.
QStringList SplitLines(const QString& text);

inline constexpr char LineBreakMarker[] = "*lbreak*";

} // namespace tessarin
