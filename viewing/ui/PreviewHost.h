#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

// What the preview window reads and changes in the main window: its menu entries and
// options. The working picture is an object of its own (WorkingPicture), which the
// window is given beside its host.
class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    // The check mark of "Bildvorschau".
    virtual void setPreviewMarked(bool marked) = 0;
    // "Bildfenster schließen".
    virtual void setPreviewCloseEnabled(bool enabled) = 0;
    // Insert, undo and the two save commands.
    virtual void enablePictureCommands() = 0;
    virtual bool alwaysOnTop() const = 0;
    // With the effect of a click on the option.
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual QSize hostWindowSize() const = 0;
    // Files dropped on the preview window: opened as the main window opens the files
    // handed to the program. Nothing happens without a host that knows how.
    virtual void openDroppedFiles(const QStringList& files) { (void)files; }
    // Where the last insert drew the text (graphic false) or the graphic, in the
    // picture's pixels; empty when it drew none or tiled it, which cannot be dragged.
    virtual QRect watermarkArea(bool graphic) const {
        (void)graphic;
        return QRect();
    }
    // The text or the graphic dragged in the preview so that its drawn area lies at area
    // on a picture of that size (live while the mouse moves, finished on its release):
    // the nearest anchor and its margins go into the settings.
    virtual void watermarkDragged(bool graphic, const QRect& area, QSize picture, bool finished) {
        (void)graphic;
        (void)area;
        (void)picture;
        (void)finished;
    }
};
