#pragma once

#include <functional>
#include <memory>

#include <QSize>
#include <QString>

#include "watermark/Compositor.h"

namespace tessarin {

class BusyMessage;
class ImageMetadata;
class Picture;
class WatermarkSettings;

// The insert command's composition into the picture of the preview window's display
// control: the desktop's entry to the compositor (composeInto), with what the windows
// around it do at its fixed points. Window thread only.

struct ComposeHooks {
    // After the reload and again after drawing (only when the picture is reloaded
    // first): the preview re-applies its fit or zoom if it is visible.
    std::function<void()> refreshPreview;
    // After every fourth row of tiled text, once the target has been marked changed:
    // repaint and process pending window messages.
    std::function<void()> processMessages;
    // The automatic save at the end (only when the picture is reloaded first and
    // "autosavepic" is on).
    std::function<void()> autoSave;
    // The compositor's observer (Compositor.h); its afterTiledRows is processMessages.
    std::function<void(int x, int y, const QString& text)> textLineDrawn;
    std::function<void(const QRect& area)> graphicDrawn;
    std::function<void(const QRect& area)> beforeDrawing;
    // The busy message: "Wasserzeichen wird eingefügt..." shows in it until the graphic is
    // drawn, and it is held open while the picture is reloaded. Not owned; none shows
    // nothing.
    BusyMessage* busyMessage = nullptr;
};

// One composition into target, the picture of a display control of controlSize, with the
// settings as they are now.
//
// Nothing at all happens when fileName is empty or when the control is 50 pixels wide or
// high or less. With loadFirst the picture is reloaded from fileName first (metadata is
// refilled), so inserting twice never stacks two watermarks. An empty target gets a white
// bitmap of the control's size to draw on. Every "%LFDNR%" of the text lines advances the
// running number "lfdnr", which is written back to the settings once, before drawing. A
// composition asked for while one runs raises an Error (composeInto).
//
// Errors of the graphic phase are not raised (composeInto); the frame and the automatic
// save still follow. Any other error (loading, text drawing) ends the run and reaches the
// caller; what was drawn stays. The busy message is closed also then.
void ComposeWatermark(const QString& fileName, Picture& target, QSize controlSize, bool loadFirst,
                      std::unique_ptr<ImageMetadata>& metadata, WatermarkSettings& settings,
                      const Picture& graphic, const ComposeHooks& hooks);

} // namespace tessarin
