#pragma once

#include <memory>

#include <QSize>
#include <QString>
#include <QStringList>

namespace tessarin {
class ImageMetadata;
}

// What the preview window reads and changes in the main window, which owns the
// working picture's path, format and metadata.
class PreviewHost {
public:
    virtual ~PreviewHost() = default;
    virtual QString currentPicturePath() const = 0;
    // After a step to another picture of the folder.
    virtual void setWorkingPicture(const QString& path, const QString& format) = 0;
    virtual std::unique_ptr<tessarin::ImageMetadata>& workingMetadata() = 0;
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
