#pragma once

#include <vector>

#include <QString>

#include "output/ProtectRoad.h"
#include "output/SavePicture.h"
#include "settings/WatermarkSettings.h"
#include "watermark/ExportResize.h"

namespace tessarin {

// The outputs of one picture: the main output, named, placed and formatted by the caller's
// rules (SaveProtected.h, BatchRun.h), and the further outputs of sections "Output 1
// Section" to "Output 9 Section" that are enabled. A further output is the main output's
// name with its suffix, in the main output's folder or a subfolder of it, in its own format
// and JPEG quality, composed on its own resized copy of the picture as loaded. Every output
// gets the sharpening of section "Settings" after its resize. Settings are read at the
// moment of use; nothing is kept.

// The resize keys of a section ("resize.mode", "resize.size", "resize.boxwidth",
// "resize.boxheight", "resize.enlarge", "resize.filter").
ResizeOptions readResizeOptions(const WatermarkSettings& settings, const char* section);
// "sharpen.amount", "sharpen.radius", "sharpen.threshold" of section "Settings".
SharpenOptions readSharpenOptions(const WatermarkSettings& settings);

// One output of a picture.
struct OutputRule {
    // 0 for the main output, n for section "Output n Section".
    int number = 0;
    ResizeOptions resize;
    // A further output's: what its name adds, its subfolder (empty: none), its writer's
    // format text and its JPEG quality.
    QString suffix;
    QString folder;
    QString format;
    int jpegQuality = 0;

    bool isMain() const { return number == 0; }
};

// The main output (its resize of section "Settings") and those of the enabled
// further outputs, in the order of their sections.
std::vector<OutputRule> outputPlan(const WatermarkSettings& settings);
// Whether the plan has an output beside the main one.
bool hasExtraOutputs(const WatermarkSettings& settings);
// Whether an output's picture may differ in size or look from the picture as loaded (a
// resize or the sharpening): then the lossless JPEG road does not take it.
bool changesPicture(const OutputRule& rule, const SharpenOptions& sharpen);

// A file of one picture: its rule, and where and how it goes. For the main output the
// target is the one given; for a further one the file name is left for the caller's guard
// (OutputGuard::freeTarget), folder is where it goes.
struct PlannedOutput {
    OutputRule rule;
    OutputTarget target;
    QString folder;
};

// The files of one picture, the main one first: the one function that names every target of
// a picture for the save command, the batch and a planner. main is the main output's target
// by the caller's rules (its file may be empty: decided later by the caller's guard),
// mainFolder its folder ending in "/". A further output's subfolder must be a relative path
// that stays inside mainFolder; otherwise, or for a suffix that would carry a folder, an
// Error with a German text names it. The subfolders are not created here.
std::vector<PlannedOutput> pictureOutputs(const WatermarkSettings& settings,
                                          const OutputTarget& main, const QString& mainFolder);

// The writer options of an output: those of the settings, with a further output's JPEG
// quality, and the lossless road only for an output that keeps the picture as it is.
WriterOptions outputWriterOptions(const WatermarkSettings& settings, const OutputRule& rule);

// Writes a further output of main into output.target.file (creating its folder with its
// missing parents): furtherProtection with the settings' compose options and graphic, then
// prepareOutput and writeOutput with outputWriterOptions. Its watermark and JPEG comment show
// the numbers from runningNumber on and use none. Gives the path written, empty for a format
// without a writer. Raises what the steps raise, and a German Error for a folder that cannot
// be created. lastOutput, threads and withWatermark as for furtherProtection.
QString writeFurtherOutput(ProtectedPicture& main, const PlannedOutput& output,
                           const WatermarkSettings& settings, const Picture& graphic,
                           qint32 runningNumber, bool lastOutput = false, int threads = 1,
                           bool withWatermark = true);

} // namespace tessarin
