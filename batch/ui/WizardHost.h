#pragma once

#include <QString>

class TConvertProgressForm;
class TProtokollForm;
class TThumbnailOptions;
class TVerifyFilesForm;
class QWidget;

namespace tessarin {
class Picture;
class WatermarkSettings;
} // namespace tessarin

// What the batch wizard uses of the main window: the settings of every window, the
// graphic watermark and the working picture's path, which a run reads and sets like
// the insert command; and the windows of a run, which the main window holds.
class WizardHost {
public:
    // Any of them may be missing (nullptr). Not owned.
    struct BatchWindows {
        TVerifyFilesForm* verify = nullptr;
        TConvertProgressForm* progress = nullptr;
        TProtokollForm* protokoll = nullptr;
        TThumbnailOptions* thumbnails = nullptr;
    };

    virtual ~WizardHost() = default;
    virtual BatchWindows batchWindows() const = 0;
    virtual tessarin::WatermarkSettings& settings() = 0;
    virtual const tessarin::Picture& watermarkGraphic() const = 0;
    virtual const QString& workingPicturePath() const = 0;
    virtual void setWorkingPicturePath(const QString& path) = 0;
    // A double-click in the file list: the file becomes the working picture and shows in
    // the preview window; what cannot be read is told with parent as the message's parent.
    virtual void showInPreview(const QString& file, QWidget* parent) = 0;
    // After every batch file that moved the running number (now in settings()): the host
    // stores it at once.
    virtual void runningNumberUsed(qint32 /*number*/) {}
};
