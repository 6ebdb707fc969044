#include "app/ui/InsertWatermark.h"

#include <QImage>

#include "core/BusyMessage.h"
#include "core/Error.h"
#include "output/OutputPlan.h"
#include "output/ProtectRoad.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

namespace {

constexpr int SmallestControl = 50; // a control this size or smaller composes nothing

// The drawing surface of the display control: an empty picture first gets a white bitmap
// of the control's size.
void giveCanvas(Picture& target, QSize controlSize) {
    if (!target.isEmpty() || controlSize.isEmpty())
        return;
    QImage bitmap(controlSize, QImage::Format_BGR888);
    if (bitmap.isNull())
        return;
    bitmap.fill(Qt::white);
    target.setBitmap(std::move(bitmap));
}

} // namespace

void ComposeWatermark(const QString& fileName, Picture& target, QSize controlSize, bool loadFirst,
                      std::unique_ptr<ImageMetadata>& metadata, WatermarkSettings& settings,
                      const Picture& graphic, const ComposeHooks& hooks) {
    if (fileName.isEmpty() || controlSize.width() <= SmallestControl ||
        controlSize.height() <= SmallestControl)
        return;
    // Asked for while messages are processed during text tiling: refused before the
    // picture is reloaded under the composition that runs.
    if (isComposing())
        throw Error(ErrorKind::Failed,
                    QStringLiteral("Es wird gerade ein Wasserzeichen eingefügt. Bitte warten Sie, "
                                   "bis es fertig ist."));
    SilentBusyMessage none;
    BusyMessage& busy = hooks.busyMessage ? *hooks.busyMessage : none;
    busy.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    {
        // Closes the message after the composition, and also when an error ends the run,
        // so no message is left on screen behind the error's own.
        const BusyMessageCloser closer(busy);
        if (loadFirst) {
            const BusyMessageHold hold(busy);
            QString format;
            LoadPicture(fileName, target, format, metadata, &busy);
            // Shown as its output is written: at its size and sharpened.
            if (!target.isEmpty())
                resizeForOutput(target, readResizeOptions(settings, SettingsSection),
                                readSharpenOptions(settings), exportResizeThreads());
            if (hooks.refreshPreview)
                hooks.refreshPreview();
        }
        giveCanvas(target, controlSize);
        ComposeObserver observer;
        observer.beforeDrawing = hooks.beforeDrawing;
        observer.afterTiledRows = hooks.processMessages;
        observer.textLineDrawn = hooks.textLineDrawn;
        observer.graphicDrawn = hooks.graphicDrawn;
        RunningNumber number(settings);
        // The field shows the numbers the text took before anything is drawn.
        observer.linesExpanded = [&settings](qint32 taken) {
            settings.setValue(setting("lfdnr"), taken);
        };
        composeInto(target, readComposeOptions(settings), {fileName, metadata.get(), &graphic},
                    number.value(), observer);
    }
    if (loadFirst && hooks.refreshPreview)
        hooks.refreshPreview();
    if (loadFirst && settings.boolean("autosavepic") && hooks.autoSave)
        hooks.autoSave();
}

} // namespace tessarin
