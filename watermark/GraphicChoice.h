#pragma once

#include <QString>

namespace tessarin {

class WatermarkSettings;

// The graphic page shows an invitation to click it ("Hier klicken, um eine Grafik zu
// wählen") until a graphic is chosen. That picture is the page's, never a watermark: with
// the graphic watermark switched on ("showpic") and no graphic chosen ("picfile.name"
// empty), the callers hand the compositor no graphic at all, so the graphic is left out,
// and tell the user once (the desktop program a notice, the batch and the command-line
// tool a warning line).
bool graphicLeftOut(const WatermarkSettings& settings);

// The words the user is told.
QString graphicLeftOutText();

} // namespace tessarin
