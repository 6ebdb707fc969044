/*
 * Reads two settings to tell whether the graphic watermark is switched on without a file name, and
 * supplies the fixed German notice for that case.
 */
#include "watermark/GraphicChoice.h"

#include "settings/WatermarkSettings.h"

namespace tessarin {

bool graphicLeftOut(const WatermarkSettings& settings) {
    return settings.boolean("showpic") && settings.text("picfile.name").isEmpty();
}

QString graphicLeftOutText() {
    return QStringLiteral("Das Grafikwasserzeichen ist eingeschaltet, aber es ist keine Grafik "
                          "gewählt. Die Grafik wird weggelassen.");
}

} // namespace tessarin
