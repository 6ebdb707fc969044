// Windows may include widgets; the check leaves ui/ folders alone.
#include <QWidget>
#include "app/ui/CopyRightPicMain.h"
