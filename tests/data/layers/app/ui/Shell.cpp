#include "batch/ui/convertwizard.h"
#include "cli/Options.h"
