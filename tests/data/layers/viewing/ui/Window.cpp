// Windows may include widgets and the windows of the folders below; not the shell's.
#include <QWidget>
#include "settings/ui/UpDown.h"
#include "app/ui/CopyRightPicMain.h"
