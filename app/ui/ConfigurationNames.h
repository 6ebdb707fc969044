#pragma once

#include <QString>

namespace tessarin {

// The configuration file name for a name chosen in the save dialog: its file-name part
// (configurations live in the program folder whatever folder was chosen), with ".ini"
// appended unless it ends in ".ini" in any letter case.
QString configurationFileName(const QString& chosen);

// The main window's caption for a configuration in use: the application title, " - "
// and the configuration name without its ".ini".
QString configurationCaption(const QString& configurationName);

} // namespace tessarin
