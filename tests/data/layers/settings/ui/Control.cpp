#include "core/ui/MessageBoxes.h"
#include "app/ui/UpDown.h"
#include "picturefiles/ui/Thumbnails.h"
