#pragma once

#include "core/BusyMessage.h"

// The desktop program's busy message: the message window the program installed (its
// TMessageForm), a silent one while none is. The windows hand it to the core operations they
// call. Window thread only.
tessarin::BusyMessage& programBusyMessage();
// Installs the program's busy message (nullptr: back to the silent one). Not owned.
void setProgramBusyMessage(tessarin::BusyMessage* message);
