#include "batch/BatchRun.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QDir>
#include <QFileInfo>

#include "batch/MemoryBudget.h"
#include "core/AtomicFile.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "core/FileFind.h"
#include "core/FileNames.h"
#include "core/GuiApplication.h"
#include "output/OutputGuard.h"
#include "output/OutputPlan.h"
#include "output/ProtectRoad.h"
#include "output/SavePicture.h"
#include "output/SaveProtected.h"
#include "output/ThumbnailMaker.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/PictureLoader.h"
#include "watermark/Compositor.h"
#include "watermark/Placeholders.h"

namespace tessarin {

namespace {

const QLatin1Char Separator('/');

const SettingKey& wizardKey(const char* key) {
    return setting(WizardSection, key);
}

bool wizardOption(const WatermarkSettings& settings, const char* key) {
    return settings.value(wizardKey(key)).toBool();
}

QString wizardText(const WatermarkSettings& settings, const char* key) {
    return settings.value(wizardKey(key)).toString();
}

QString withSeparator(QString folder) {
    if (!folder.endsWith(Separator))
        folder += Separator;
    return folder;
}

QString sourceFolder(const QString& sourcePath) {
    return withSeparator(QFileInfo(sourcePath).absolutePath());
}

// The part of the source's folder that a result's folder repeats, starting with "/" or
// empty: the whole absolute folder, or with "orgstructurefromsearch" the part below the
// search folder when the source lies in it.
QString mirroredFolder(const WatermarkSettings& settings, const QString& sourcePath) {
    const QString whole = QFileInfo(sourcePath).absolutePath();
    const QString search = wizardText(settings, "searchpath");
    if (!wizardOption(settings, "orgstructurefromsearch") || search.isEmpty())
        return whole;
    const QString base = withSeparator(QDir::cleanPath(QFileInfo(search).absoluteFilePath()));
    const QString clean = withSeparator(QDir::cleanPath(whole));
    if (!clean.startsWith(base))
        return whole;
    return clean.mid(base.size() - 1).chopped(1);
}

qint32 advanced(qint32 number, qint64 by) {
    // The running number wraps as the placeholder expansion lets it.
    return qint32(quint32(qint64(number) + by));
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One file of the run, from loading to the written result.
struct FileWork {
    int index = 0; // in the entry list
    QString path;
    // The plan's numbers and names, or none.
    const PlannedFile* plan = nullptr;

    bool loaded = false;
    // The picture on the protect road, from loading to writing.
    ProtectedPicture protection;

    // How the file ends, step by step.
    BatchFileResult result;

    // The result as decided before writing.
    bool saveFailed = false;
    QString outputName;
    QString outputFolder;
    QString outputFormat;
    // A JPEG made in memory before it is written.
    PreparedOutput output;
    // The result as written, after the guard's checks.
    QString written;
    // The running number the file's watermark started from, which its further outputs show.
    qint32 composeStart = 0;
    // The further outputs, composed and (a JPEG) made in memory before they are written, and
    // the files written of them.
    struct Further {
        PlannedOutput output;
        ProtectedPicture picture;
        PreparedOutput prepared;
    };
    std::vector<Further> further;
    QStringList furtherWritten;

    // Several jobs: the running number the file was given, the count reserved for it,
    // and the number after its output was prepared.
    qint32 start = 0;
    qint64 reserved = 0;
    qint32 afterPrepare = 0;
    bool ready = false;

    // Several jobs: the writes handed to the workers once their targets are decided on
    // the calling thread. Set by the worker that wrote, read by the calling thread once
    // written is true, both under the run's lock.
    int logTurn = 0;             // the picture's place among those handed out
    bool continues = false;      // the calling thread goes on with the file after its picture
    bool pictureWritten = false; // the picture's write has ended, well or not
    bool pictureOk = false;
    QString thumbnailFile;
    QSize thumbnailLimits;
    bool thumbnailWritten = false;
    QString thumbnailMade; // the path written; empty when making it failed
    bool finished = false; // nothing of the file is left to write

    // A step failed with the exception in hand; a later failing step names the file's end.
    void fail(BatchOutcome outcome) {
        result.outcome = outcome;
        result.errors << errorText(std::current_exception());
    }
    void failSaving() {
        fail(BatchOutcome::SaveFailed);
        saveFailed = true;
    }
};

// The lossless JPEG road loads a JPEG source only where the watermark is drawn when its
// output is a JPEG file.
void loadFile(FileWork& work, const WatermarkSettings& settings, BusyMessage* busy) {
    work.result = BatchFileResult{work.path, BatchOutcome::Done, {}, {}, false, {}};
    // The previous file's bitmaps go before this file is loaded: one job loads every file
    // into the same work, which would otherwise hold two files' bitmaps at once.
    work.protection = ProtectedPicture();
    try {
        const bool further = hasExtraOutputs(settings);
        const ResizeOptions resize = readResizeOptions(settings, SettingsSection);
        const LoadChoice choice{losslessSettingsRoad(settings) == LosslessRoad::Taken,
                                !further && BatchOutputFormat(settings, QStringLiteral("JPG")) ==
                                                QLatin1String("JPG"),
                                further ? ResizeOptions() : resize, losslessOptions(settings)};
        work.protection = loadProtection(work.path, choice, busy);
        work.result.damage = work.protection.damage;
        resizeProtection(work.protection, resize, readSharpenOptions(settings), further);
        work.loaded = true;
    } catch (...) {
        work.fail(BatchOutcome::LoadFailed);
        // In the run's list of errors, each after its file's name; a picture or an output
        // over a size limit is told in words of its own.
        try {
            throw;
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::TooLarge)
                work.result.errors.back() = pictureNotLoadedText(e.text());
        } catch (...) {
        }
        work.loaded = false;
    }
}

void composeFile(FileWork& work, const WatermarkSettings& settings, const Picture& graphic,
                 qint32& number, const ComposeObserver& observer, BusyMessage* busy) {
    work.composeStart = number;
    try {
        composeProtection(work.protection, readComposeOptions(settings), graphic,
                          losslessSettingsRoad(settings) == LosslessRoad::Taken, number, observer,
                          busy);
    } catch (...) {
        work.fail(BatchOutcome::ComposeFailed);
    }
}

// A file that waits for its turn to be written holds no more memory than its bytes: a
// stream keeps the room its encoder reserved for it.
void fitToBytes(FileWork& work) {
    const auto fit = [](PreparedOutput& output) {
        output.bytes.squeeze();
        output.rest.squeeze();
    };
    fit(work.output);
    for (FileWork::Further& further : work.further)
        fit(further.prepared);
}

// The first half of writing: name, folder and format decided, a JPEG made in memory.
void prepareOutput(FileWork& work, const WatermarkSettings& settings, const Picture& graphic,
                   qint32& number) {
    work.saveFailed = false;
    work.output = PreparedOutput();
    work.further.clear();
    try {
        ProtectedPicture& p = work.protection;
        work.outputName = BatchOutputName(settings, work.path, p.metadata.get(), number);
        work.outputFolder = BatchOutputFolder(settings, work.path);
        work.outputFormat = BatchOutputFormat(settings, p.format);
        const std::vector<PlannedOutput> outputs = pictureOutputs(
            settings, {QString(), work.outputFormat, work.outputName}, work.outputFolder);
        if (work.outputFormat == QLatin1String("JPG"))
            work.output = tessarin::prepareOutput(
                outputSource(p), {QString(), work.outputFormat, work.outputName},
                outputWriterOptions(settings, outputs.front().rule), number);
        // The further outputs, each composed on its own copy of the picture as loaded.
        for (size_t i = 1; i < outputs.size(); ++i) {
            if (outputs[i].target.file.isEmpty())
                continue;
            FileWork::Further further{outputs[i], ProtectedPicture(), PreparedOutput()};
            further.picture = furtherProtection(
                p, outputs[i].rule.resize, readSharpenOptions(settings),
                readComposeOptions(settings), graphic, work.composeStart, i + 1 == outputs.size());
            qint32 commentNumber = work.composeStart;
            further.prepared = tessarin::prepareOutput(
                outputSource(further.picture), outputs[i].target,
                outputWriterOptions(settings, outputs[i].rule), commentNumber);
            work.further.push_back(std::move(further));
        }
    } catch (...) {
        work.failSaving();
    }
    work.protection.loaded = QImage();
    work.protection.asLoaded = Picture();
    work.protection.halfLoaded.reset();
    if (work.output.inMemory) {
        // The file's bytes are all that writing needs: the pictures go now, so that a file
        // waiting for its turn to be written holds no more than its bytes.
        work.protection.picture = Picture();
        work.protection.partial.reset();
    }
}

// The result's target through the run's guard: inside its folder, no original, and
// beside an earlier result of the same name rather than over it.
QString guardedTarget(OutputGuard& guard, const QString& folder, const QString& name,
                      const QString& extension) {
    const QString target = guard.freeTarget(targetFileName(folder, name, extension));
    guard.checkTarget(target, folder);
    return target;
}

// The thumbnail's target, as the run names it (choose gives the free target of folder and
// name) or with a plan the plan's, checked alike; the name pattern's numbers are used
// either way.
using TargetChoice = std::function<QString(const QString& folder, const QString& name)>;
QString thumbnailTarget(const WatermarkSettings& settings, const QString& sourcePath,
                        qint32& runningNumber, OutputGuard& guard, const QString& picture,
                        bool create, const PlannedFile* planned, const TargetChoice& choose);

// The thumbnail's width and height limits; a size that is not a decimal number raises.
QSize thumbnailLimits(const WatermarkSettings& settings);

// The thumbnail's part that belongs to the run's order: its target (advancing number) and
// its size limits. Raises as SaveBatchThumbnail does.
struct ThumbnailPlan {
    QString target;
    QSize limits;
};

ThumbnailPlan planThumbnail(const WatermarkSettings& settings, const QString& sourcePath,
                            qint32& runningNumber, OutputGuard& guard, const QString& picture,
                            const PlannedFile* planned, const TargetChoice& choose) {
    ThumbnailPlan plan;
    plan.target =
        thumbnailTarget(settings, sourcePath, runningNumber, guard, picture, true, planned, choose);
    plan.limits = thumbnailLimits(settings);
    return plan;
}

// A planned target: what the plan refused stays refused, a target of another type than
// the file's format now asks for is not written, and the guard checks it as any target.
QString plannedTarget(OutputGuard& guard, const QString& folder, const QString& target,
                      bool refused, const QString& extension) {
    if (refused)
        throw Error(ErrorKind::RefusedTarget,
                    QStringLiteral("Das Ziel wurde beim Planen abgelehnt und wird nicht "
                                   "geschrieben."));
    if (target.isEmpty() || !target.endsWith(extension))
        throw Error(ErrorKind::RefusedTarget,
                    QStringLiteral("Der geplante Name \"%1\" passt nicht zum Format (%2) und "
                                   "wird nicht geschrieben.")
                        .arg(target, extension));
    guard.checkTarget(target, folder);
    return target;
}

// A further output's planned file, checked as plannedTarget checks the picture's.
QString plannedFurtherTarget(OutputGuard& guard, const PlannedOutput& output,
                             const PlannedFile& plan) {
    const auto it = plan.further.find(output.rule.number);
    const bool planned = it != plan.further.end();
    return plannedTarget(guard, output.folder, planned ? it->second : QString(),
                         planned && it->second.isEmpty(), writerExtension(output.target.format));
}

// The further outputs of a file, once its picture is written, in their order (their
// publication log lines follow the picture's): each to its planned file, or to the target
// choose decides, its folder made; work.result.written names every file written of it.
void writeFurtherOutputs(FileWork& work, const WatermarkSettings& settings, OutputGuard& guard,
                         const std::function<QString(const QString& folder, const QString& name,
                                                     const QString& extension)>& choose) {
    work.furtherWritten.clear();
    for (FileWork::Further& further : work.further) {
        const PlannedOutput& planned = further.output;
        further.prepared.target.file = work.plan ? plannedFurtherTarget(guard, planned, *work.plan)
                                                 : choose(planned.folder, planned.target.name,
                                                          writerExtension(planned.target.format));
        if (!QDir().mkpath(planned.folder))
            throw Error(ErrorKind::WriteFailed, outputFolderFailedText(planned.folder));
        const QString file = writeOutput(further.prepared, outputSource(further.picture),
                                         outputWriterOptions(settings, planned.rule));
        if (!file.isEmpty()) {
            guard.written(file);
            work.furtherWritten << file;
        }
    }
    work.further.clear();
    work.result.written = work.furtherWritten;
    if (!work.written.isEmpty() && !work.result.written.isEmpty())
        work.result.written.prepend(work.written);
}

// The second half: the file written, then the thumbnail. Always on the calling thread,
// in list order, so the guard sees the results in the order of one job.
void finishOutput(FileWork& work, const WatermarkSettings& settings, qint32& number,
                  OutputGuard& guard, BusyMessage* busy) {
    work.written.clear();
    if (work.saveFailed)
        return;
    try {
        const QString extension = writerExtension(work.outputFormat);
        if (!extension.isEmpty()) {
            PreparedOutput& output = work.output;
            output.target.file =
                work.plan ? plannedTarget(guard, work.outputFolder, work.plan->picture,
                                          work.plan->pictureRefused, extension)
                          : guardedTarget(guard, work.outputFolder, work.outputName, extension);
            output.target.format = work.outputFormat;
            output.target.name = work.outputName;
            // A picture loaded in part is written whole by the other writers.
            writeOutput(output, outputSource(work.protection),
                        outputWriterOptions(settings, outputPlan(settings).front()));
            guard.written(output.target.file);
            work.written = output.target.file;
            work.result.fileWritten = true;
        }
        work.output = PreparedOutput();
        writeFurtherOutputs(
            work, settings, guard,
            [&guard](const QString& folder, const QString& name, const QString& extension) {
                return guardedTarget(guard, folder, name, extension);
            });
        if (wizardOption(settings, "createthumbnails"))
            SaveBatchThumbnail(settings, work.path, number, guard, work.written, busy, work.plan);
    } catch (...) {
        work.failSaving();
    }
}

QString statusText(int index, int count) {
    return QStringLiteral("bearbeite Datei ") + QString::number(index + 1) +
           QStringLiteral(" von ") + QString::number(count);
}

QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(Separator) + 1);
}

int tickedCount(const BatchEntries& entries) {
    int ticked = 0;
    for (int i = 0; i < entries.count(); ++i)
        ticked += entries.isTicked(i) ? 1 : 0;
    return ticked;
}

} // namespace

BatchResult batchLog(std::vector<BatchFileResult> files, int ticked, bool countWritten) {
    BatchResult result;
    int writtenFiles = 0;
    for (const BatchFileResult& file : files) {
        writtenFiles += file.fileWritten ? 1 : 0;
        if (file.outcome != BatchOutcome::Done)
            ++result.failures;
    }
    result.skipped = ticked < 0 ? 0 : std::max(0, ticked - int(files.size()));
    result.log << (countWritten ? batchCountLine(writtenFiles, result.failures, result.skipped)
                                : batchCountLine(int(files.size()), 0, 0))
               << QStringLiteral(" ") << QStringLiteral(" ");
    for (const BatchFileResult& file : files) {
        result.log << batchLogLine(file);
        // A file with further outputs names every file written of it.
        for (const QString& written : file.written)
            result.log << QStringLiteral("    -> ") + written;
        if (!file.damage.isEmpty()) {
            result.log << batchDamageLine(file);
            ++result.damaged;
        }
        for (const QString& error : file.errors)
            result.errors << file.path + QStringLiteral(": ") + error;
    }
    result.files = std::move(files);
    return result;
}

namespace {

// Restores what the run changes in the main window, also when the run ends by an error.
struct HostRestore {
    BatchHost& host;
    BatchProgress& progress;
    QString path;
    QVariant preserveIptc;
    QVariant removeGps;
    ~HostRestore() {
        try {
            progress.runEnded();
        } catch (...) {
        }
        try {
            if (host.setCurrentPicturePath)
                host.setCurrentPicturePath(path);
            host.settings.setValue(setting("preserveiptc"), preserveIptc);
            host.settings.setValue(setting("removegps"), removeGps);
        } catch (...) {
        }
    }
};

// The running number after a file, into the host's settings, and to the host's hook
// when the file moved it. False, with the hook's error in stopped, when the hook could
// not store it: the run ends.
bool storeNumber(BatchHost& host, qint32 before, qint32 number, QString& stopped) {
    host.settings.setValue(setting("lfdnr"), number);
    if (number != before && host.runningNumberUsed) {
        try {
            host.runningNumberUsed(number);
        } catch (const Error& e) {
            stopped = e.text();
            return false;
        }
    }
    return true;
}

// Whether a file of the run may have text drawn into it: the text watermark, or a ticked
// metafile (its own texts).
bool mayDrawText(const BatchEntries& entries, const WatermarkSettings& settings) {
    if (drawsText(settings))
        return true;
    for (int i = 0; i < entries.count(); ++i)
        if (entries.isTicked(i) && readsAsMetafile(entries.path(i)))
            return true;
    return false;
}

// One job: the entries in list order on the calling thread, as the windows need it.
BatchResult runOneJob(const BatchEntries& entries, BatchHost& host, BatchProgress& progress,
                      BusyMessage& busy, OutputGuard& guard) {
    const int n = entries.count();
    std::vector<BatchFileResult> files;
    FileWork batch;
    ComposeObserver observer;
    observer.afterTiledRows = [&progress] { progress.processMessages(); };
    QString stopped;
    for (int i = 0; i < n && stopped.isEmpty(); ++i) {
        if (progress.cancelRequested())
            continue;
        progress.setPosition(i);
        if (!entries.isTicked(i))
            continue;
        progress.processMessages();
        batch.index = i;
        batch.path = entries.path(i);
        batch.plan = entries.planned(i);
        loadFile(batch, host.settings, &busy);
        if (host.setCurrentPicturePath)
            host.setCurrentPicturePath(batch.path);
        progress.showFile(fileNameOf(batch.path), statusText(i, n));
        progress.processMessages();
        if (batch.loaded) {
            const qint32 before = host.settings.integer("lfdnr");
            qint32 number = batch.plan ? batch.plan->firstNumber : before;
            {
                // Written back however the file ends: the numbers used are used for good.
                struct WriteBack {
                    WatermarkSettings& settings;
                    qint32& number;
                    ~WriteBack() { settings.setValue(setting("lfdnr"), number); }
                } writeBack{host.settings, number};
                const WatermarkSettings& settings = host.settings;
                composeFile(batch, settings, host.graphic, number, observer, &busy);
                prepareOutput(batch, settings, host.graphic, number);
                // Stored before the file is written: whatever ends the run, a number is at
                // worst skipped, never given to a second file.
                if (!storeNumber(host, before, number, stopped))
                    break;
                const qint32 prepared = number;
                finishOutput(batch, settings, number, guard, &busy);
                storeNumber(host, prepared, number, stopped);
            }
        }
        files.push_back(batch.result);
    }
    BatchResult result = batchLog(std::move(files), tickedCount(entries),
                                  wizardOption(host.settings, "countwritten"));
    result.stopped = stopped;
    return result;
}

// Several jobs. Each worker takes the next file in list order and loads it. Then, in
// list order again, it is handed its first running number: the number after the files
// before it, each counted with the numbers its steps use when they succeed (none for a
// file that could not be loaded). With that number it composes the file and prepares
// its output (name, folder, JPEG bytes) in parallel with the others. The calling thread
// then goes through the files in list order: there each file's number is checked against
// the number the files before it really reached; a step that failed after the numbers
// were handed out leaves a gap, and the files handed a number behind it are composed
// again with the right one. So names, numbers and the log are those of one job.
//
// The calling thread decides in list order what only the order may decide: the running
// numbers (stored after each file, as with one job), the result's target through the
// run's guard and the thumbnail's name. Writing, syncing and renaming a file is then
// handed to the workers, which take a write before a new file. A target is decided as
// with one job: the guard knows the results whose writes have ended well, and a target
// whose name a write still under way may take waits for that write. A thumbnail is
// planned once its picture's write has ended, as with one job it is made only after its
// picture was written. So the files, their names and the log are those of one job.
//
// The workers touch neither the progress interface nor the busy message, which belong to
// the calling thread; what they would show in the busy message would be held back by the
// run's hold anyway.
//
// Files are taken up in list order while their estimated memory fits the run's budget
// (MemoryBudget); what a file reserved is given back once all of it is written.
BatchResult runJobs(const BatchEntries& entries, BatchHost& host, BatchProgress& progress, int jobs,
                    BusyMessage& busy, OutputGuard& guard, qint64 memoryBudget) {
    const int n = entries.count();
    std::vector<int> ticked;
    for (int i = 0; i < n; ++i)
        if (entries.isTicked(i))
            ticked.push_back(i);
    const int total = int(ticked.size());
    std::vector<std::unique_ptr<FileWork>> pending(static_cast<size_t>(total));
    std::vector<qint64> estimates(static_cast<size_t>(total));
    for (int k = 0; k < total; ++k) {
        pending[size_t(k)] = std::make_unique<FileWork>();
        pending[size_t(k)]->index = ticked[size_t(k)];
        pending[size_t(k)]->path = entries.path(ticked[size_t(k)]);
        pending[size_t(k)]->plan = entries.planned(ticked[size_t(k)]);
        estimates[size_t(k)] = decoding::decodedSizeEstimate(pending[size_t(k)]->path);
        // The lossless JPEG road holds the loaded picture beside the composed one.
        if (losslessSettingsRoad(host.settings) == LosslessRoad::Taken)
            estimates[size_t(k)] *= 2;
        // Further outputs hold the picture as loaded, its half size and their own pictures
        // beside the main one.
        else if (hasExtraOutputs(host.settings))
            estimates[size_t(k)] *= 2;
    }
    MemoryBudget memory(memoryBudget > 0 ? memoryBudget : MemoryBudget::forJobs(jobs));

    const WatermarkSettings& shared = host.settings;
    const bool thumbnails = wizardOption(shared, "createthumbnails");
    std::mutex mutex;
    std::condition_variable changed;
    int nextToTake = 0;
    int nextToNumber = 0;
    // Files all of whose writes have ended.
    int finished = 0;
    bool stopTaking = false;
    // Set at the end: no more writes come.
    bool closing = false;
    qint32 nextNumber = host.settings.integer("lfdnr");
    // Finished pictures wait for their turn to be written; this bounds how many.
    const int window = 2 * jobs;
    // The writes handed to the workers: the file and whether it is its thumbnail.
    std::deque<std::pair<int, bool>> writes;
    // The turns of the pictures handed out, for the publication log's order.
    int nextLogTurn = 0;
    int nextToLog = 0;

    // Under the lock: the file has nothing left to write; its memory is given back.
    auto finish = [&](int k) {
        pending[size_t(k)]->finished = true;
        ++finished;
        memory.give(estimates[size_t(k)]);
    };

    auto write = [&](int k, bool thumbnail) {
        FileWork& work = *pending[size_t(k)];
        bool ok = false;
        QString made;
        if (!thumbnail) {
            const WriterOptions options = outputWriterOptions(shared, outputPlan(shared).front());
            QString written;
            try {
                // A picture loaded in part is written whole by the other writers.
                written = writeOutputFile(work.output, outputSource(work.protection), options);
                ok = true;
            } catch (...) {
                work.failSaving();
            }
            if (!options.publicationLog.isEmpty()) {
                // The publication log's lines go in in list order, one job's order: this
                // file's after those of the pictures handed out before it.
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return nextToLog == work.logTurn; });
                lock.unlock();
                if (ok) {
                    try {
                        logOutput(work.output, outputSource(work.protection), options, written);
                    } catch (...) {
                        work.failSaving();
                        ok = false;
                    }
                }
                lock.lock();
                ++nextToLog;
                lock.unlock();
                changed.notify_all();
            }
            work.output = PreparedOutput();
            work.protection = ProtectedPicture();
        } else {
            try {
                made = MakeThumbnail(work.path, work.thumbnailFile.chopped(4),
                                     work.thumbnailLimits.width(), work.thumbnailLimits.height(),
                                     nullptr);
            } catch (...) {
                work.failSaving();
            }
        }
        {
            std::lock_guard lock(mutex);
            if (!thumbnail) {
                work.pictureWritten = true;
                work.pictureOk = ok;
                work.result.fileWritten = ok;
                if (!ok || !work.continues)
                    finish(k);
            } else {
                work.thumbnailWritten = true;
                work.thumbnailMade = made;
                finish(k);
            }
        }
        changed.notify_all();
    };

    auto worker = [&] {
        for (;;) {
            int k;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return !writes.empty() || closing ||
                           (!stopTaking && nextToTake < total && nextToTake < finished + window &&
                            memory.admits(estimates[size_t(nextToTake)]));
                });
                if (!writes.empty()) {
                    const auto [file, thumbnail] = writes.front();
                    writes.pop_front();
                    lock.unlock();
                    write(file, thumbnail);
                    continue;
                }
                if (closing)
                    return;
                k = nextToTake++;
                memory.take(estimates[size_t(k)]);
            }
            FileWork& work = *pending[size_t(k)];
            loadFile(work, shared, nullptr);
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return nextToNumber == k; });
                work.start = work.plan ? work.plan->firstNumber : nextNumber;
                work.reserved =
                    work.loaded ? batchNumbersForFile(shared, work.protection.format) : 0;
                nextNumber = advanced(nextNumber, work.reserved);
                ++nextToNumber;
            }
            changed.notify_all();
            if (work.loaded) {
                qint32 number = work.start;
                composeFile(work, shared, host.graphic, number, {}, nullptr);
                prepareOutput(work, shared, host.graphic, number);
                fitToBytes(work);
                work.afterPrepare = number;
            }
            {
                std::lock_guard lock(mutex);
                work.ready = true;
                if (work.output.inMemory) {
                    // From here on the file holds its bytes only.
                    const qint64 bytes = work.output.bytes.size() + work.output.rest.size();
                    if (bytes < estimates[size_t(k)]) {
                        memory.give(estimates[size_t(k)] - bytes);
                        estimates[size_t(k)] = bytes;
                    }
                }
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    struct Join {
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopTaking;
        bool& closing;
        ~Join() {
            {
                std::lock_guard lock(mutex);
                stopTaking = true;
                closing = true;
            }
            changed.notify_all();
            // The writes handed out are done before the workers end.
            for (std::thread& t : threads)
                t.join();
        }
    } join{threads, mutex, changed, stopTaking, closing};
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(worker);

    // The calling thread's side of the guard: the targets of writes under way, and the
    // results of those that have ended taken into the guard.
    std::map<QString, std::pair<int, bool>> underWay;
    auto takeEnded = [&] { // under the lock
        for (auto it = underWay.begin(); it != underWay.end();) {
            const FileWork& w = *pending[size_t(it->second.first)];
            const bool thumbnail = it->second.second;
            if (!(thumbnail ? w.thumbnailWritten : w.pictureWritten)) {
                ++it;
                continue;
            }
            if (thumbnail ? !w.thumbnailMade.isEmpty() : w.pictureOk)
                guard.written(thumbnail ? w.thumbnailMade : it->first);
            it = underWay.erase(it);
        }
    };
    auto decideTarget = [&](const QString& folder, const QString& name, const QString& extension) {
        const QString wanted = targetFileName(folder, name, extension);
        QString target;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                takeEnded();
                target = guard.freeTarget(wanted);
                if (!underWay.count(OutputGuard::cleanTarget(target)))
                    break;
                // Whether this name is free depends on how that write ends.
                changed.wait(lock);
            }
        }
        guard.checkTarget(target, folder);
        return target;
    };
    auto hand = [&](int k, bool thumbnail, const QString& target) {
        {
            std::lock_guard lock(mutex);
            underWay[OutputGuard::cleanTarget(target)] = {k, thumbnail};
            if (!thumbnail)
                pending[size_t(k)]->logTurn = nextLogTurn++;
            writes.emplace_back(k, thumbnail);
        }
        changed.notify_all();
    };

    // The file's writes decided and handed out; number advances with the thumbnail's name.
    // Gives whether a write that ends the file is under way.
    auto handOutput = [&](int k, qint32& number) {
        FileWork& work = *pending[size_t(k)];
        work.written.clear();
        if (work.saveFailed)
            return false;
        try {
            const QString extension = writerExtension(work.outputFormat);
            if (!extension.isEmpty()) {
                PreparedOutput& output = work.output;
                // A planned name is the plan's; it waits for no write.
                output.target.file =
                    work.plan ? plannedTarget(guard, work.outputFolder, work.plan->picture,
                                              work.plan->pictureRefused, extension)
                              : decideTarget(work.outputFolder, work.outputName, extension);
                output.target.format = work.outputFormat;
                output.target.name = work.outputName;
                work.written = output.target.file;
                work.continues = thumbnails || !work.further.empty();
                hand(k, false, output.target.file);
                if (!work.continues)
                    return true;
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return work.pictureWritten; });
                if (!work.pictureOk)
                    return true;
            }
            work.output = PreparedOutput();
            writeFurtherOutputs(work, shared, guard, decideTarget);
            if (!thumbnails)
                return false;
            const ThumbnailPlan plan =
                planThumbnail(shared, work.path, number, guard, work.written, work.plan,
                              [&](const QString& folder, const QString& name) {
                                  return decideTarget(folder, name, QStringLiteral(".jpg"));
                              });
            work.thumbnailFile = plan.target;
            work.thumbnailLimits = plan.limits;
            hand(k, true, plan.target);
            return true;
        } catch (...) {
            // Before the picture was handed out, or after its write ended well and the
            // thumbnail's plan failed: either way nothing of the file is under way.
            work.failSaving();
            return false;
        }
    };

    qint32 number = host.settings.integer("lfdnr");
    int handled = 0;
    QString stopped;
    for (int k = 0; k < total && stopped.isEmpty(); ++k) {
        if (progress.cancelRequested()) {
            std::lock_guard lock(mutex);
            stopTaking = true;
        }
        changed.notify_all();
        FileWork& work = *pending[size_t(k)];
        {
            std::unique_lock lock(mutex);
            // After a cancel only the files already taken are finished.
            if (stopTaking && k >= nextToTake)
                break;
            changed.wait(lock, [&] { return work.ready; });
        }
        progress.setPosition(work.index);
        progress.processMessages();
        if (host.setCurrentPicturePath)
            host.setCurrentPicturePath(work.path);
        progress.showFile(fileNameOf(work.path), statusText(work.index, n));
        progress.processMessages();
        bool handedOut = false;
        if (work.loaded) {
            // A planned file starts from its own number, whatever the files before it used.
            if (work.plan)
                number = work.plan->firstNumber;
            const qint32 before = number;
            const qint32 expectedEnd = advanced(work.start, work.reserved);
            if (work.start != number) {
                loadFile(work, shared, &busy);
                if (work.loaded) {
                    work.start = number;
                    composeFile(work, shared, host.graphic, number, {}, &busy);
                    prepareOutput(work, shared, host.graphic, number);
                }
            } else {
                number = work.afterPrepare;
            }
            if (!storeNumber(host, before, number, stopped))
                break;
            if (work.loaded) {
                const qint32 prepared = number;
                handedOut = handOutput(k, number);
                storeNumber(host, prepared, number, stopped);
            }
            if (number != expectedEnd) {
                // The files handed numbers after this one are off by the difference.
                std::lock_guard lock(mutex);
                nextNumber = advanced(nextNumber, qint64(number) - qint64(expectedEnd));
            }
        }
        ++handled;
        if (!handedOut) {
            work.output = PreparedOutput();
            work.protection = ProtectedPicture();
            {
                std::lock_guard lock(mutex);
                finish(k);
            }
            changed.notify_all();
        }
    }
    {
        // Every write handed out has ended before the log is made.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished == handled; });
    }
    std::vector<BatchFileResult> files;
    for (int k = 0; k < handled; ++k)
        files.push_back(pending[size_t(k)]->result);
    BatchResult result = batchLog(std::move(files), tickedCount(entries),
                                  wizardOption(host.settings, "countwritten"));
    result.stopped = stopped;
    std::lock_guard lock(mutex);
    result.peakReservedBytes = memory.peak();
    return result;
}

} // namespace

BatchEntryList::BatchEntryList(const QStringList& paths) {
    for (const QString& p : paths)
        add(p, true);
}

BatchResult RunBatch(const BatchEntries& entries, BatchHost& host, BatchProgress& progress,
                     int jobs, qint64 memoryBudget) {
    if (entries.count() == 0)
        return {};
    // Results go into the output folder or nowhere: a folder that is gone and cannot be
    // made again stops the run before its first file, rather than sending the results
    // elsewhere or failing them one by one.
    // The output folder as it is now is the one every result goes into: swapped for a link
    // during the run, or a link in a folder below it, the write is refused.
    std::unique_ptr<ApprovedFolder> outputRoot;
    if (wizardOption(host.settings, "saveinnewfolder")) {
        const QString folder = wizardText(host.settings, "savefolder");
        if (!folder.isEmpty() && !makeFolderPath(folder))
            throw Error(ErrorKind::WriteFailed, outputFolderFailedText(folder));
        if (!folder.isEmpty())
            outputRoot = std::make_unique<ApprovedFolder>(folder);
    }
    decoding::setMaxMegapixels(host.settings.integer("maxmegapixels"));
    OutputGuard guard;
    for (int i = 0; i < entries.count(); ++i)
        guard.addOriginal(entries.path(i));
    SilentBusyMessage none;
    BusyMessage& busy = progress.busyMessage() ? *progress.busyMessage() : none;
    const BusyMessageHold hold(busy);
    progress.clearCancel();
    HostRestore restore{
        host, progress, host.currentPicturePath ? host.currentPicturePath() : QString(),
        host.settings.value(setting("preserveiptc")), host.settings.value(setting("removegps"))};
    host.settings.setValue(setting("preserveiptc"),
                           host.settings.value(wizardKey("useexifdata")).toBool());
    // The wizard's own GPS switch rules the run, as its carry-over switch does.
    host.settings.setValue(setting("removegps"),
                           host.settings.value(wizardKey("removegps")).toBool());
    progress.runStarted(entries.count());
    if (jobs > 1 && mayDrawText(entries, host.settings))
        // The workers draw the text; the application fonts need is made here, on the
        // calling thread, before they start.
        prepareFonts();
    BatchResult result =
        jobs > 1 ? runJobs(entries, host, progress, std::min(jobs, 64), busy, guard, memoryBudget)
                 : runOneJob(entries, host, progress, busy, guard);
    progress.showLog(result.log);
    return result;
}

QString BatchOutputFolder(const WatermarkSettings& settings, const QString& sourcePath,
                          bool create) {
    const QString own = sourceFolder(sourcePath);
    if (!wizardOption(settings, "saveinnewfolder"))
        return own;
    QString folder = wizardText(settings, "savefolder");
    if (folder.isEmpty())
        return own;
    folder = withSeparator(folder);
    if (wizardOption(settings, "useorgstructure")) {
        // The source's folder path goes below the output folder: from the search folder
        // on with "orgstructurefromsearch" (a source outside the search folder keeps its
        // whole path), else from the root; a file in the root (or in the search folder)
        // gives the output folder itself.
        while (folder.endsWith(Separator))
            folder.chop(1);
        folder = withSeparator(folder + mirroredFolder(settings, sourcePath));
        // Below the run's output folder, never through a link (core/AtomicFile.h).
        if (create)
            makeFolderInside(folder);
    }
    return folder;
}

QString BatchOutputName(const WatermarkSettings& settings, const QString& sourcePath,
                        const ImageMetadata* metadata, qint32& runningNumber) {
    if (wizardOption(settings, "usenewfilename"))
        return ExpandPlaceholders(withAuthor(wizardText(settings, "newfilename"),
                                             fileNameSafeValue(settings.text("rights.creator"))),
                                  sourcePath, metadata, runningNumber, PlaceholderUse::FileName);
    return QStringLiteral("©") + QFileInfo(sourcePath).completeBaseName();
}

QString BatchOutputFormat(const WatermarkSettings& settings, const QString& sourceFormat) {
    if (wizardOption(settings, "useorgformat"))
        return ownFormatWriter(sourceFormat);
    // The radios form one group: at most one is on.
    for (const PictureFormat& format : pictureFormats())
        if (format.outputKey && wizardOption(settings, format.outputKey))
            return QLatin1String(format.text);
    return QString();
}

QString batchPictureTarget(OutputGuard& guard, const QString& folder, const QString& name,
                           const QString& format) {
    const QString extension = writerExtension(format);
    return extension.isEmpty() ? QString() : guardedTarget(guard, folder, name, extension);
}

namespace {

QString thumbnailTarget(const WatermarkSettings& settings, const QString& sourcePath,
                        qint32& runningNumber, OutputGuard& guard, const QString& picture,
                        bool create, const PlannedFile* planned, const TargetChoice& choose) {
    const QString expanded =
        ExpandPlaceholders(withAuthor(settings.text("thumb.prefix"),
                                      fileNameSafeValue(settings.text("rights.creator"))),
                           sourcePath, nullptr, runningNumber, PlaceholderUse::FileName);
    const QString name = thumbnailName(expanded, sourcePath, ThumbnailCaller::BatchRun);
    const QString folder = BatchOutputFolder(settings, sourcePath, create);
    // The picture just written is refused as a target before the guard would steer
    // around it: a pattern that names the thumbnail like its picture is a mistake to
    // report, not a name to number.
    checkThumbnailTarget(folder + name + QStringLiteral(".jpg"), folder, sourcePath, picture);
    if (planned)
        return plannedTarget(guard, folder, planned->thumbnail, planned->thumbnailRefused,
                             QStringLiteral(".jpg"));
    return choose(folder, name);
}

QSize thumbnailLimits(const WatermarkSettings& settings) {
    auto size = [&](const char* key) {
        bool ok = false;
        const int value = settings.text(key).toInt(&ok, 10);
        if (!ok)
            throw Error(
                ErrorKind::Failed,
                QStringLiteral("'%1' is not a valid integer value").arg(settings.text(key)));
        return value;
    };
    const int width = size("thumb.width");
    return QSize(width, size("thumb.height"));
}

// The guard's free target of a thumbnail.
TargetChoice guardedThumbnail(OutputGuard& guard) {
    return [&guard](const QString& folder, const QString& name) {
        return guardedTarget(guard, folder, name, QStringLiteral(".jpg"));
    };
}

} // namespace

QString batchThumbnailTarget(const WatermarkSettings& settings, const QString& sourcePath,
                             qint32& runningNumber, OutputGuard& guard, const QString& picture,
                             bool create) {
    return thumbnailTarget(settings, sourcePath, runningNumber, guard, picture, create, nullptr,
                           guardedThumbnail(guard));
}

QString SaveBatchThumbnail(const WatermarkSettings& settings, const QString& sourcePath,
                           qint32& runningNumber, OutputGuard& guard, const QString& picture,
                           BusyMessage* busy, const PlannedFile* planned) {
    const ThumbnailPlan plan = planThumbnail(settings, sourcePath, runningNumber, guard, picture,
                                             planned, guardedThumbnail(guard));
    const QString written = MakeThumbnail(sourcePath, plan.target.chopped(4), plan.limits.width(),
                                          plan.limits.height(), busy);
    guard.written(written);
    return written;
}

QString batchLogLine(const BatchFileResult& file) {
    switch (file.outcome) {
    case BatchOutcome::Done:
        break;
    case BatchOutcome::LoadFailed:
        return QStringLiteral("Fehler: Datei laden - ") + file.path;
    case BatchOutcome::ComposeFailed:
        return QStringLiteral("Fehler: Konvertierung - ") + file.path;
    case BatchOutcome::SaveFailed:
        // The words " (Thumbnail)" belong to the line whichever of the two writes failed.
        return QStringLiteral("Fehler: Datei speichern - ") + file.path +
               QStringLiteral(" (Thumbnail)");
    }
    return QStringLiteral("OK - ") + file.path;
}

QString batchDamageLine(const BatchFileResult& file) {
    return QStringLiteral("Warnung: Bild beschädigt - ") + file.path;
}

QString batchCountLine(int written, int failed, int skipped) {
    QString line = QString::number(written) + QStringLiteral(" Dateien konvertiert");
    if (failed > 0)
        line += QStringLiteral(", %1 fehlgeschlagen").arg(failed);
    if (skipped > 0)
        line += QStringLiteral(", %1 durch Abbruch übersprungen").arg(skipped);
    return line + QLatin1Char(':');
}

QString outputFolderFailedText(const QString& folder) {
    return QStringLiteral("Verzeichnis konnte nicht erstellt werden! (%1)").arg(folder);
}

bool BatchFileFilter(const QString& name, const WatermarkSettings& settings) {
    QString upper = name;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    // A name that begins with the type text does not count: ".jpg" alone is no picture.
    auto contains = [&](const char* text) {
        return text && upper.indexOf(QLatin1String(text)) >= 1;
    };
    for (const PictureFormat& format : pictureFormats())
        if ((contains(format.pathTexts[0]) || contains(format.pathTexts[1])) &&
            wizardOption(settings, format.searchKey))
            return true;
    return false;
}

QStringList SearchBatchFiles(const QString& folder, const WatermarkSettings& settings,
                             const std::function<void()>& processMessages, QStringList* tooLong) {
    QStringList found;
    SearchBatchFiles(
        folder, settings, [&found](const QString& path) { found << path; }, processMessages,
        tooLong);
    return found;
}

void SearchBatchFiles(const QString& folder, const WatermarkSettings& settings,
                      const std::function<void(const QString& path)>& found,
                      const std::function<void()>& processMessages, QStringList* tooLong) {
    TFileSearch search;
    search.KeepFilesFound = false;
    search.RecurseSubFolders = wizardOption(settings, "searchsubfolders");
    search.SearchFile = withSeparator(folder) + QStringLiteral("*.*");
    search.OnFileFind = [&](TFileSearch&, const QString& fullpath, const TFileInfo& info) {
        // Pipes, devices and sockets are listed like every name that qualifies, so that the
        // run reports them: loading looks at a file before it opens it and refuses anything
        // but a plain file ("Fehler: Datei laden"), never waiting on a pipe or reading a
        // device. A folder whose name qualifies fails the same way.
        if (BatchFileFilter(info.name, settings))
            found(fullpath + info.name);
    };
    search.OnProcessMessages = processMessages;
    if (tooLong)
        search.OnPathTooLong = [tooLong](TFileSearch&, const QString& path) { *tooLong << path; };
    search.Search();
}

qint64 batchNumberUses(const QString& text) {
    // No placeholder's replacement is searched for "%LFDNR%" again.
    qint32 n = 0;
    ExpandPlaceholders(text, QString(), nullptr, n);
    return qint64(quint32(n));
}

qint64 batchNumbersForFile(const WatermarkSettings& settings, const QString& sourceFormat) {
    qint64 uses = 0;
    for (const QString& line : settings.lines("text"))
        uses += batchNumberUses(line);
    if (wizardOption(settings, "usenewfilename"))
        uses += batchNumberUses(wizardText(settings, "newfilename"));
    if (BatchOutputFormat(settings, sourceFormat) == QLatin1String("JPG") &&
        settings.boolean("usejpegcomment"))
        uses += batchNumberUses(settings.lines("jpegcomment").join(QStringLiteral("\r\n")));
    if (wizardOption(settings, "createthumbnails"))
        uses += batchNumberUses(settings.text("thumb.prefix"));
    return uses;
}

void ReusePictureMemory() {
#if defined(__GLIBC__)
    // Both are needed: without the first a picture is mapped and unmapped on its own,
    // without the second the heap's top is given back after every picture.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

} // namespace tessarin
