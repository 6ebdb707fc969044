#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/jpeg/LosslessJpeg.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

class BusyMessage;
class PartialJpeg;
struct ProtectedPicture;

// What the save command needs for the further outputs of a picture (OutputPlan.h) and for
// a main output that is resized or sharpened: the graphic watermark, and the picture on the
// road the main output came from, whose picture as loaded they are made from (null: the
// working picture's file is read again, and a resized or sharpened main output is composed
// anew from it, since the picture given holds the watermark at the size it was shown).
struct FurtherOutputs {
    const Picture* graphic = nullptr;
    // Its picture as loaded goes to the last further output.
    ProtectedPicture* loaded = nullptr;
    // The running number their watermark and comment show from on; they use none.
    qint32 runningNumber = 0;
    // False: the picture is saved without its watermark, and so are they.
    bool withWatermark = true;
    // Out: the further files written, in the order of their sections.
    QStringList written;
};

// The main window's naming, folder and format rules for the protected picture and its
// thumbnail, as operations on the live settings. The desktop program passes functions
// that ask the user and show notices; the command-line tool passes answers of its own.
// The running number is "lfdnr" of the settings: it is read before an expansion and
// written back afterwards, also when the write then fails, since the numbers were used.
// Writer failures raise tessarin::Error (see SavePicture.h).

// Asks a question with the buttons Ja and Nein; true for Ja.
using AskQuestion = std::function<bool(const QString& question)>;
// Shows a notice with an OK button.
using ShowNotice = std::function<void(const QString& text)>;

// The output folder field's text that means "no output folder".
QString noOutputFolderText();
// The question asked for a missing output folder.
QString createOutputFolderQuestion();

// The output folder check of the main window, the wizard and the command-line tool, on
// the text of an output folder field. An empty text gives false without a question.
// Otherwise the text with a trailing "/" becomes an absolute, clean path; a missing
// folder is offered for creation (createOutputFolderQuestion()). Ja creates it with its
// missing parents and the text becomes the expanded folder; when the folder still does
// not exist, the notice "Verzeichnis konnte nicht erstellt werden!" is shown (the text
// holding the expanded folder meanwhile) and the text is emptied. Nein, or no ask, empties
// the text. Gives whether the folder exists now.
bool CheckOutputFolder(QString& text, const AskQuestion& ask, const ShowNotice& notice);

// CheckOutputFolder on the main window's output folder field "outputpath", whose text
// noOutputFolderText() counts as empty; the field follows the text, and Nein also
// switches "useoutputpath" off. Does not look at "useoutputpath" itself.
bool ValidateOutputFolder(WatermarkSettings& settings, const AskQuestion& ask,
                          const ShowNotice& notice);

// The folder the protected file and its thumbnail go to, ending in "/": the output
// folder when "useoutputpath" is on and ValidateOutputFolder agrees, else the folder of
// workingPath.
QString protectedFileFolder(WatermarkSettings& settings, const QString& workingPath,
                            const AskQuestion& ask, const ShowNotice& notice);

// The name of the protected file: the pattern "newprotectedname" expanded when
// "useuserprefix" is on (advancing "lfdnr"), else "©" + the working picture's file name
// without folder and last extension.
QString protectedFileName(WatermarkSettings& settings, const QString& workingPath,
                          const ImageMetadata* metadata);

// The output format: the writer of sourceFormat with "saveasorg" (ownFormatWriter: a HEIC
// picture is written as JPEG), else the entry "saveformat" of "BMP", "GIF", "JPG", "PNG",
// "TIF", "WEBP", "AVIF".
QString protectedFileFormat(const WatermarkSettings& settings, const QString& sourceFormat);

// Writes the protected picture under the rules above and gives the path written; empty
// when the format has no writer (nothing written, nothing reported). Writing GIF reduces
// the colours of picture itself.
//
// The name's placeholder values cannot carry a folder (PlaceholderUse::FileName), and
// the target must lie inside the folder chosen and must be neither workingPath nor one
// of originals (the other pictures of the same command): otherwise an Error with a
// German text names the target and nothing is written (OutputGuard).
//
// A JPEG written from a JPEG source takes the lossless road when "jpeg.lossless" allows
// (LosslessJpeg.h), with workingPath as its source (lossless.path is not read) and what
// lossless holds of it (loaded: the source's pixels before composing, null: read again
// from workingPath; partial: the source when it was loaded only in part, LoadPartialJpeg;
// its stamp, bytes and header road as loadProtection gives them).
//
// With further, the enabled further outputs follow the main one (pictureOutputs: its name
// with their suffixes, in its folder or their subfolders), each through the same guard,
// beside a file of its name written before rather than over it. Their targets are checked
// before the main output is written.
QString SaveProtectedPicture(WatermarkSettings& settings, Picture& picture,
                             const ImageMetadata* metadata, const QString& sourceFormat,
                             const QString& workingPath, const AskQuestion& ask,
                             const ShowNotice& notice, const QStringList& originals = {},
                             const LosslessSource& lossless = {},
                             FurtherOutputs* further = nullptr);

// Writes the thumbnail of sourcePath (the picture file without watermark) beside the
// protected file: name from "thumb.prefix" (thumbnailName, "_TH"), size limits
// "thumb.width" and "thumb.height"; busy is the loader's busy message (MakeThumbnail).
// Gives the path written. A size text that is not a whole number raises an Error naming
// it. The target is checked as the protected picture's is (checkThumbnailTarget), with
// protectedFile the picture just written, if any.
QString SaveThumbnail(WatermarkSettings& settings, const QString& sourcePath,
                      const ImageMetadata* metadata, const AskQuestion& ask,
                      const ShowNotice& notice, BusyMessage* busy = nullptr,
                      const QString& protectedFile = QString(), const QStringList& originals = {});

// Raises an Error with a German text when a thumbnail target does not lie inside folder,
// is the source or one of originals, or is protectedFile, the protected picture written
// just before it: a thumbnail never replaces the picture it belongs to.
void checkThumbnailTarget(const QString& target, const QString& folder, const QString& sourcePath,
                          const QString& protectedFile, const QStringList& originals = {});

// The save-as command: the chosen path gets "." + the writer of workingFormat
// (ownFormatWriter) when its file name has no dot; the writer is the first of ".JPG",
// ".PNG", ".BMP", ".GIF", ".WEBP", ".AVIF", ".TIF" (case ignored) that the path contains, and its
// extension replaces the path's. Gives the path written. Raises Error("Es können nur BMP,
// GIF, PNG oder JPG-Dateien geschrieben werden") when no writer matches (the text names the
// four writers the command first had); nothing is written then.
QString SavePictureUnder(WatermarkSettings& settings, Picture& picture,
                         const ImageMetadata* metadata, const QString& workingFormat,
                         const QString& chosenPath);

// The writer format of the save-as command for a path, empty when none matches.
QString saveUnderFormat(const QString& path);

} // namespace tessarin
