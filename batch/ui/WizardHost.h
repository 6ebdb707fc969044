#pragma once

#include <QString>

class PreviewHost;
class TConvertProgressForm;
class TForm2;
class TProtokollForm;
class TThumbnailOptions;
class TVerifyFilesForm;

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
        TForm2* preview = nullptr;
    };

    virtual ~WizardHost() = default;
    virtual BatchWindows batchWindows() const = 0;
    virtual tessarin::WatermarkSettings& settings() = 0;
    virtual const tessarin::Picture& watermarkGraphic() const = 0;
    virtual const QString& workingPicturePath() const = 0;
    virtual void setWorkingPicturePath(const QString& path) = 0;
    // Where a double-click in the file list makes a file the working picture.
    virtual PreviewHost* previewHost() = 0;
    // After every batch file that moved the running number (now in settings()): the host
    // stores it at once.
    virtual void runningNumberUsed(qint32 /*number*/) {}
};
