#pragma once

#include <QString>

namespace tessarin {

// The folder that holds "Standard.ini", every further configuration and the help.
// It is the folder of the running program file; the environment variable
// TESSARIN_PROGRAM_DIR overrides it (tests and the command-line tool's
// --program-dir use that). Always ends with "/".
QString programFolder();

// Overrides the program folder for this process (the command-line tool's --program-dir).
void setProgramFolder(const QString& folder);

// programFolder() + name.
QString programFile(const QString& name);

// The user's home folder with a trailing "/": where the Windows program used "C:\".
QString homeFolderDefault();

} // namespace tessarin
