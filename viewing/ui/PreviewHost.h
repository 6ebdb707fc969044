#pragma once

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
};
