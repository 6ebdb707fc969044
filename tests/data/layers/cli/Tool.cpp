#include <QApplication>
#include "batch/BatchRun.h"
#include "app/ui/Help.h"
