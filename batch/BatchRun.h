#pragma once

#include <map>

#include <functional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "output/OutputGuard.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
// The output folder check of the wizard's second page is CheckOutputFolder there.
#include "output/SaveProtected.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

class BusyMessage;

// The batch run: every ticked entry of the file selection list is loaded, watermarked
// with the settings of the moment and written under the wizard's naming, folder and
// format rules, optionally with a thumbnail; every file started gets one log line.
//
// The settings passed in are the whole live record: the main window's keys (the
// watermark, "lfdnr", "preserveiptc", "removegps"), the thumbnail dialog's and the wizard's. Errors
// of a file's steps are caught and written into the log; what reaches the caller is only a failure
// of the progress interface itself. No widgets: the windows come in through BatchProgress.

// What a plan made before the run (batch/BatchPlan.h) fixed for a file: the running
// number its steps start from and the files it writes, with their names as the plan
// resolved them (" (2)" included). An empty target is none planned; a refused one was
// refused by the run's guard when the plan was made.
struct PlannedFile {
    qint32 firstNumber = 0;
    QString picture;
    bool pictureRefused = false;
    QString thumbnail;
    bool thumbnailRefused = false;
    // The further outputs' files by the number of their section; an empty file for one the
    // plan refused.
    std::map<int, QString> further;
};

// The entries the run reads while it runs, in list order.
class BatchEntries {
public:
    virtual ~BatchEntries() = default;
    virtual int count() const = 0;
    virtual QString path(int index) const = 0;
    virtual bool isTicked(int index) const = 0;
    // The plan's numbers and names for the entry, or none (the run hands them out itself,
    // from "lfdnr" and through its guard). Valid while the entries live.
    virtual const PlannedFile* planned(int /*index*/) const { return nullptr; }
};

// Entries kept in memory, for the command-line tool and the tests.
class BatchEntryList : public BatchEntries {
public:
    BatchEntryList() = default;
    // Every path ticked.
    explicit BatchEntryList(const QStringList& paths);
    void add(const QString& path, bool ticked = true) { m_entries.emplace_back(path, ticked); }
    int count() const override { return int(m_entries.size()); }
    QString path(int index) const override { return m_entries.at(size_t(index)).first; }
    bool isTicked(int index) const override { return m_entries.at(size_t(index)).second; }

private:
    std::vector<std::pair<QString, bool>> m_entries;
};

// What the progress and log windows do for a run. Every member has a default that does
// nothing, so a caller implements only what it shows.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;
    // The wizard's cancel flag: cleared when a run starts, tested before each entry.
    virtual void clearCancel() {}
    virtual bool cancelRequested() { return false; }
    // The progress bar gets the range 0 to count - 1 at position 0; the window shows.
    virtual void runStarted(int /*count*/) {}
    virtual void setPosition(int /*index*/) {}
    // The file label (the file's name without folder) and the status bar text.
    virtual void showFile(const QString& /*fileName*/, const QString& /*status*/) {}
    // Lets pending window messages run.
    virtual void processMessages() {}
    // The finished log text: shown modally, returns when the log window closes.
    virtual void showLog(const QStringList& /*lines*/) {}
    // After the log window has closed: the progress window closes.
    virtual void runEnded() {}
    // The busy message the run holds open from its start to its end, so that loading,
    // composing and saving its files show none of their own; the run uses it only on its
    // calling thread. Not owned; none by default.
    virtual BusyMessage* busyMessage() { return nullptr; }
};

// The main window's state that the run reads and restores.
struct BatchHost {
    WatermarkSettings& settings;
    // The graphic watermark.
    const Picture& graphic;
    std::function<QString()> currentPicturePath;
    std::function<void(const QString&)> setCurrentPicturePath;
    // Called on the calling thread whenever a file's steps moved the running number, with
    // the number now in the settings: once its name has taken its numbers, before the
    // file is written, and again when its thumbnail took more. So the host can store it
    // at once, and whatever ends the run a number is at worst skipped, never handed out
    // twice. May be empty. It raises tessarin::Error when the number cannot be stored: the
    // run then ends at once, before the file is written when its name took the number
    // (the file is left out of the log), after it when its thumbnail did, and
    // BatchResult::stopped holds the error's text. Files written keep their numbers.
    std::function<void(qint32 number)> runningNumberUsed = {};
};

// How a file of the run ended: written, or the last of its steps that failed (a file
// whose composition failed is written all the same, as far as it was drawn).
enum class BatchOutcome { Done, LoadFailed, ComposeFailed, SaveFailed };

struct BatchFileResult {
    QString path;
    BatchOutcome outcome = BatchOutcome::Done;
    // The error text of each step that failed, in the order of the steps.
    QStringList errors;
    // With further outputs (OutputPlan.h): every file written of it, the main result first;
    // the log names each on a line of its own ("    -> <path>") after the file's line.
    // Empty without further outputs.
    QStringList written = {};
    // The protected file was written (also when the composition failed part-way, or the
    // thumbnail afterwards).
    bool fileWritten = false;
    // The decoder's words for what it read past in a damaged source, which was protected
    // as far as it could be read; empty for a whole picture.
    QString damage;
};

// A file's line in the log: "OK - <path>", "Fehler: Datei laden - <path>", "Fehler:
// Konvertierung - <path>" or "Fehler: Datei speichern - <path> (Thumbnail)". A damaged
// source has a second line after it, batchDamageLine().
QString batchLogLine(const BatchFileResult& file);
// "Warnung: Bild beschädigt - <path>".
QString batchDamageLine(const BatchFileResult& file);

// The log's count line: the files written, then, when there are any, the files that
// failed (a file written in part counts in both) and those a cancel skipped:
// "3 Dateien konvertiert:", "1 Dateien konvertiert, 2 fehlgeschlagen, 4 durch Abbruch
// übersprungen:".
QString batchCountLine(int written, int failed, int skipped);

struct BatchResult {
    // The log window's text: the count line, two lines of one blank, the file lines.
    QStringList log;
    // Every file taken up, in log order.
    std::vector<BatchFileResult> files;
    // Files that did not end Done.
    int failures = 0;
    // Ticked files a cancel left untouched.
    int skipped = 0;
    // Files whose source was damaged (BatchFileResult::damage).
    int damaged = 0;
    // For each failed step, the file and the error's own text ("path: text"), in log
    // order; the log line itself names only the step.
    QStringList errors;
    // With several jobs: the most memory the files in flight were estimated to take at
    // one time (MemoryBudget).
    qint64 peakReservedBytes = 0;
    // The text of the error that ended the run early because the running number could not
    // be stored (BatchHost::runningNumberUsed); empty when it did not.
    QString stopped;
};

// The log of a run from its files' outcomes, in log order: the count line, two lines of
// one blank, a line per file (and after a damaged source's its warning); with the failures
// and the errors counted from them. ticked is the number of files the run was to take up,
// those it did not reach were skipped by a cancel (negative: none skipped). countWritten
// ("countwritten"): the count line counts the files written and names the failed and the
// skipped ones (batchCountLine); else it counts every file taken up.
BatchResult batchLog(std::vector<BatchFileResult> files, int ticked = -1,
                     bool countWritten = false);

// Runs the batch over the entries. Nothing happens for a list without entries. jobs > 1
// composes, encodes and writes that many files at once (see the source for how names,
// running numbers, files and the log stay those of one job); the desktop program runs one
// job on its own thread, as the progress window's message processing needs. With jobs > 1
// the settings and the graphic are read from several threads at once and must allow that
// (MemorySettings does; the windows' controls do not), and when text may be drawn the
// application fonts need is made first on the calling thread (prepareFonts), which must
// then be the main thread. Several jobs take files up only
// while their estimated memory fits memoryBudget (0: MemoryBudget::forJobs(jobs)).
//
// Every result and thumbnail passes one OutputGuard for the run: it must lie in its
// folder and be none of the entries' files, and a result of a name written before in the
// run goes beside it as "<name> (2)" (see OutputGuard::freeTarget); a refusal is that
// file's "Fehler: Datei speichern" line. Raises an Error (outputFolderFailedText) before
// the first file when "saveinnewfolder" names an output folder that is missing and cannot
// be created: the results never go elsewhere instead.
BatchResult RunBatch(const BatchEntries& entries, BatchHost& host, BatchProgress& progress,
                     int jobs = 1, qint64 memoryBudget = 0);

// "Verzeichnis konnte nicht erstellt werden!" with the folder.
QString outputFolderFailedText(const QString& folder);

// The folder a result and its thumbnail go to, ending in "/". With "saveinnewfolder"
// the full output folder, and with "useorgstructure" the source's folder path below it
// (with "orgstructurefromsearch" the part below the search folder "searchpath" for a
// source inside it, else the whole absolute path), created with its missing parents
// (unless create is false); else the source's own folder. An output folder that is empty
// counts as none: the source's folder is used rather than the file system's root.
QString BatchOutputFolder(const WatermarkSettings& settings, const QString& sourcePath,
                          bool create = true);

// The result's name without folder and extension: "newfilename" expanded (advancing
// runningNumber) with "usenewfilename", else "©" + the source's name without its last
// extension.
QString BatchOutputName(const WatermarkSettings& settings, const QString& sourcePath,
                        const ImageMetadata* metadata, qint32& runningNumber);

// "JPG", "GIF", "BMP", "PNG", "TIF", "WEBP", "AVIF" by the wizard's format radios; the
// writer of the loader's format with "useorgformat" (ownFormatWriter: HEIC is written as
// JPEG); empty when no radio is selected.
QString BatchOutputFormat(const WatermarkSettings& settings, const QString& sourceFormat);

// Writes the thumbnail of the source file (without watermark) into BatchOutputFolder,
// with the loader's busy message in busy; gives the path written. A size that is not a
// decimal number raises an Error, and so does a target that is picture, the result
// just written (checkThumbnailTarget), or that the guard refuses.
// With a planned file, its thumbnail target is the plan's (checked by the guard as well).
QString SaveBatchThumbnail(const WatermarkSettings& settings, const QString& sourcePath,
                           qint32& runningNumber, OutputGuard& guard,
                           const QString& picture = QString(), BusyMessage* busy = nullptr,
                           const PlannedFile* planned = nullptr);

// The result's target of a run: folder + name + the format's extension through the run's
// guard (beside an earlier result of that name, inside its folder, no original); empty
// when the format has no writer. Raises the guard's refusal.
QString batchPictureTarget(OutputGuard& guard, const QString& folder, const QString& name,
                           const QString& format);

// The thumbnail's target of a run as SaveBatchThumbnail names it (advancing
// runningNumber by the name pattern's numbers), checked as it checks it. create: the
// folder is made as the run makes it.
QString batchThumbnailTarget(const WatermarkSettings& settings, const QString& sourcePath,
                             qint32& runningNumber, OutputGuard& guard, const QString& picture,
                             bool create = true);

// How far the running number moves when a text is expanded once (the count does not
// depend on the file or its metadata), and the numbers a file of the given loader format
// uses when its steps succeed: the watermark text, the output name, the JPEG comment and
// the thumbnail name. The rule by which several jobs hand out the first numbers.
qint64 batchNumberUses(const QString& text);
qint64 batchNumbersForFile(const WatermarkSettings& settings, const QString& sourceFormat);

// The wizard's file filter on an entry's name: taken when the upper-cased name contains
// a ticked type's text (".GIF", ".JP", ".WMF" or ".EMF", ".PNG", ".TIF", ".BMP", ".HEIC"
// or ".HEIF", ".AVIF", ".WEBP") whose first occurrence starts at the second character or
// later.
bool BatchFileFilter(const QString& name, const WatermarkSettings& settings);

// The wizard's search: folder + "/*.*", recursion by "searchsubfolders", every entry the
// filter takes, in the order found. processMessages runs at the search's fixed points;
// tooLong, when given, collects the folders whose paths were too long to be searched.
QStringList SearchBatchFiles(const QString& folder, const WatermarkSettings& settings,
                             const std::function<void()>& processMessages = {},
                             QStringList* tooLong = nullptr);
// The same search, each entry handed to found as it is found, none kept.
void SearchBatchFiles(const QString& folder, const WatermarkSettings& settings,
                      const std::function<void(const QString& path)>& found,
                      const std::function<void()>& processMessages, QStringList* tooLong);

// For a process that runs batches of camera pictures: freed picture buffers stay in the
// allocator's heap instead of being handed back to the system, so the next picture does
// not fault in and clear tens of megabytes of fresh pages (on a virtual machine that
// costs more than decoding the picture). Process-wide; call once at start, before any
// thread. Does nothing where the C library has no such switch.
void ReusePictureMemory();

} // namespace tessarin
