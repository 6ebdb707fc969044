#include "core/FileNames.h"
#include "settings/IniFile.h"
