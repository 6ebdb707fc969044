#include "output/SavePicture.h"
#include "batch/FileFind.h"
