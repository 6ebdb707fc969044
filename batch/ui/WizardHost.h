#pragma once

#include <QtGlobal>

class TConvertProgressForm;
class TProtokollForm;
class TThumbnailOptions;
class TVerifyFilesForm;

namespace tessarin {
class Picture;
class WatermarkSettings;
} // namespace tessarin

// What the batch wizard uses of the main window: the settings of every window and the
// graphic watermark, and the windows of a run, which the main window holds. The working
// picture, whose path a run names the file in hand with, is an object of its own
// (WorkingPicture), which the wizard is given beside its host.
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
    // After every batch file that moved the running number (now in settings()): the host
    // stores it at once, and raises tessarin::Error when it cannot (the run then ends, see
    // BatchHost::runningNumberUsed).
    virtual void runningNumberUsed(qint32 /*number*/) {}
    // Why the running number could not be stored in the configuration in use (German, see
    // runningNumberNotStorableText); empty when it can. Asked before a run starts.
    virtual QString runningNumberNotStorable() const { return QString(); }
};
