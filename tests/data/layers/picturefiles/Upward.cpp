#include "picturefiles/Picture.h"
#include "core/Error.h"
#include "watermark/Placeholders.h"
