#include "batch/Leaky.h"
#include "batch/ui/convertwizard.h"
#include <QPainter>
