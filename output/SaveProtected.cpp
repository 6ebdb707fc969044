/*
 * Chooses the name, folder and format for a protected picture, its thumbnail or a picture saved
 * under a chosen path, then hands them to the writers. SaveProtectedPicture works out name, folder
 * and format, checks the target and writes the main file before the further outputs. SaveThumbnail
 * takes its folder through the same protectedFileFolder, which can ask the user and change the
 * settings on the way. Both check a target before writing to it, and an empty path as result means
 * that nothing was written.
 */
#include "output/SaveProtected.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "output/OutputGuard.h"
#include "output/OutputPlan.h"
#include "output/ProtectRoad.h"
#include "output/SavePicture.h"
#include "output/ThumbnailMaker.h"
#include "picturefiles/PictureFormats.h"
#include "watermark/ComposeOptions.h"
#include "watermark/Placeholders.h"

namespace tessarin {

namespace {

// targetFileName takes everything after the last "/" as a file name, so "/a/out" without the
// separator would put the file into "/a/" with "out" as part of its name.
QString withTrailingSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Blanks around the number are accepted, so " 160 " gives 160; an empty text raises the error,
// which quotes the text untrimmed.
int sizeLimit(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw Error(ErrorKind::Failed,
                    QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

} // namespace

// Doubles as a marker: ValidateOutputFolder compares the stored "outputpath" with this exact text,
// so after a change of wording a setting that holds the old one would be taken for a folder path.
QString noOutputFolderText() {
    return QStringLiteral("<für Ausgabe wird Originalverzeichnis verwendet>");
}

QString createOutputFolderQuestion() {
    return QStringLiteral("Spezifiziertes Verzeichnis für Dateiausgabe existiert nicht, soll es "
                          "erstellt werden?\r(Wenn Sie \"Nein\" auswählen, werden die Dateien im "
                          "Originalverzeichnis erstellt)");
}

// Leaves text as typed when the folder exists, sets it to the absolute folder with its separator
// when one is created, and empties it when the user declines or creation fails. Without an ask
// callback a missing folder counts as declined.
bool CheckOutputFolder(QString& text, const AskQuestion& ask, const ShowNotice& notice) {
    if (text.isEmpty())
        return false;
    const QString folder = withTrailingSeparator(QDir::cleanPath(QDir(text).absolutePath()));
    if (!QFileInfo(folder).isDir()) {
        if (ask && ask(createOutputFolderQuestion())) {
            QDir().mkpath(folder);
            text = folder;
            // Looks at the disk again instead of relying on mkpath; text already holds the full
            // folder here, so the notice callback can show it before it is cleared.
            if (!QFileInfo(folder).isDir()) {
                if (notice)
                    notice(QStringLiteral("Verzeichnis konnte nicht erstellt werden!"));
                text.clear();
            }
        } else {
            text.clear();
        }
    }
    return QFileInfo(folder).isDir();
}

// Runs CheckOutputFolder on the stored folder and writes the outcome back only if the question
// came up. For a missing "/out/new", yes stores "/out/new/" and gives true; no stores an empty
// path, switches "useoutputpath" off and gives false.
bool ValidateOutputFolder(WatermarkSettings& settings, const AskQuestion& ask,
                          const ShowNotice& notice) {
    QString text = settings.text("outputpath");
    if (text == noOutputFolderText())
        return false;
    const SettingKey& field = setting("outputpath");
    bool asked = false;
    bool declined = false;
    // Records that the question came up and how it was answered, which CheckOutputFolder's result
    // alone does not tell: a declined and a failed creation both give false. A null ask counts as
    // no.
    const AskQuestion askOnce = [&](const QString& question) {
        asked = true;
        declined = !(ask && ask(question));
        return !declined;
    };
    // The desktop program's field shows the expanded folder while the notice is up.
    const ShowNotice noticeOnField = [&](const QString& message) {
        settings.setValue(field, text);
        if (notice)
            notice(message);
    };
    const bool exists = CheckOutputFolder(text, askOnce, noticeOnField);
    if (asked) {
        // Only a refusal switches the output folder off; after a failed creation the switch stays
        // on with an empty path, which the next call turns down without asking.
        if (declined)
            settings.setValue(setting("useoutputpath"), false);
        settings.setValue(field, text);
    }
    return exists;
}

// The settings are read again after the validation, since that may just have replaced the path. In
// every other case the folder of the working file is used.
QString protectedFileFolder(WatermarkSettings& settings, const QString& workingPath,
                            const AskQuestion& ask, const ShowNotice& notice) {
    if (settings.boolean("useoutputpath") && ValidateOutputFolder(settings, ask, notice))
        return withTrailingSeparator(settings.text("outputpath"));
    return withTrailingSeparator(QFileInfo(workingPath).absolutePath());
}

// The creator is put in before the other placeholders are expanded, and through fileNameSafeValue,
// because the result becomes part of a path. Without a user name "a.b.jpg" gives "©a.b", as only
// the last extension is dropped.
QString protectedFileName(WatermarkSettings& settings, const QString& workingPath,
                          const ImageMetadata* metadata) {
    if (settings.boolean("useuserprefix")) {
        RunningNumber number(settings);
        return ExpandPlaceholders(withAuthor(settings.text("newprotectedname"),
                                             fileNameSafeValue(settings.text("rights.creator"))),
                                  workingPath, metadata, number.value(), PlaceholderUse::FileName);
    }
    return QStringLiteral("©") + QFileInfo(workingPath).completeBaseName();
}

// Formats with a negative saveFormatEntry cannot be chosen, even by a negative setting. An entry
// no format has gives an empty text, on which SaveProtectedPicture stops without writing.
QString protectedFileFormat(const WatermarkSettings& settings, const QString& sourceFormat) {
    if (settings.boolean("saveasorg"))
        return ownFormatWriter(sourceFormat);
    const int entry = settings.integer("saveformat");
    for (const PictureFormat& format : pictureFormats())
        if (format.saveFormatEntry >= 0 && format.saveFormatEntry == entry)
            return QLatin1String(format.text);
    return QString();
}

QString SaveProtectedPicture(WatermarkSettings& settings, Picture& picture,
                             const ImageMetadata* metadata, const QString& sourceFormat,
                             const QString& workingPath, const AskQuestion& ask,
                             const ShowNotice& notice, const QStringList& originals,
                             const LosslessSource& lossless, FurtherOutputs* further) {
    const QString name = protectedFileName(settings, workingPath, metadata);
    const QString folder = protectedFileFolder(settings, workingPath, ask, notice);
    const QString format = protectedFileFormat(settings, sourceFormat);
    const QString extension = writerExtension(format);
    if (extension.isEmpty())
        return QString();
    const QString target = targetFileName(folder, name, extension);
    OutputGuard guard(originals);
    guard.addOriginal(workingPath);
    guard.checkTarget(target, folder);
    const bool withFurther = further && further->graphic;
    std::vector<PlannedOutput> outputs;
    // The main output comes first in this list and the further ones follow; without further
    // outputs it stays empty.
    if (withFurther)
        outputs = pictureOutputs(settings, {target, format, name}, folder);
    // The picture as loaded, read again where the caller has none.
    ProtectedPicture reread;
    ProtectedPicture* from = withFurther ? further->loaded : nullptr;
    // The main picture is composed anew only when the caller gives no loaded picture and the first
    // rule changes it. The order of the tests keeps front() away from an empty list.
    const bool recompose =
        withFurther && !from && changesPicture(outputs.front().rule, readSharpenOptions(settings));
    // One picture at a time here: its resizes may take several threads.
    const int threads = exportResizeThreads();
    // From here on from is set whenever there is more than one output, which the loop over the
    // further outputs relies on when it dereferences it.
    if (withFurther && !from && (outputs.size() > 1 || recompose)) {
        reread = loadProtection(workingPath, {});
        // Its half size, made once, for the outputs that may start from it.
        if (outputs.size() > 1)
            resizeProtection(reread, ResizeOptions(), SharpenOptions(), true, threads);
        from = &reread;
    }
    QString written;
    {
        // This number serves the main output and ends with the block; the further outputs count
        // with further->runningNumber.
        RunningNumber number(settings);
        const WriterOptions options = outputWriterOptions(settings, outputPlan(settings).front());
        if (recompose) {
            ProtectedPicture main = furtherProtection(
                reread, outputs.front().rule.resize, readSharpenOptions(settings),
                readComposeOptions(settings), *further->graphic, further->runningNumber,
                outputs.size() == 1, threads, further->withWatermark);
            const OutputSource source = outputSource(main);
            written =
                writeOutput(prepareOutput(source, {target, format, name}, options, number.value()),
                            source, options);
        } else {
            // Works on a copy because the caller's source is const; its path is always set to the
            // working file.
            LosslessSource of = lossless;
            of.path = workingPath;
            const OutputSource source{picture, metadata, sourceFormat, std::move(of)};
            written =
                writeOutput(prepareOutput(source, {target, format, name}, options, number.value()),
                            source, options);
        }
    }
    if (!written.isEmpty())
        guard.written(written);
    // Starts at 1 because the main output is already written. Its path is the return value, while
    // further->written receives only the files of this loop.
    for (size_t i = 1; i < outputs.size(); ++i) {
        PlannedOutput output = outputs[i];
        if (output.target.file.isEmpty())
            continue;
        // The free name is settled first, so that the check sees the name that will really be
        // written.
        output.target.file = guard.freeTarget(output.target.file);
        guard.checkTarget(output.target.file, output.folder);
        const QString file =
            writeFurtherOutput(*from, output, settings, *further->graphic, further->runningNumber,
                               i + 1 == outputs.size(), threads, further->withWatermark);
        if (!file.isEmpty()) {
            guard.written(file);
            further->written << file;
        }
    }
    return written;
}

QString SaveThumbnail(WatermarkSettings& settings, const QString& sourcePath,
                      const ImageMetadata* metadata, const AskQuestion& ask,
                      const ShowNotice& notice, BusyMessage* busy, const QString& protectedFile,
                      const QStringList& originals) {
    QString expanded;
    {
        RunningNumber number(settings);
        expanded =
            ExpandPlaceholders(withAuthor(settings.text("thumb.prefix"),
                                          fileNameSafeValue(settings.text("rights.creator"))),
                               sourcePath, metadata, number.value(), PlaceholderUse::FileName);
    }
    const QString name = thumbnailName(expanded, sourcePath, ThumbnailCaller::MainWindow);
    const QString folder = protectedFileFolder(settings, sourcePath, ask, notice);
    // Written into the folder as it is now, never through a link (core/AtomicFile.h).
    const ApprovedFolder approved(folder);
    // The check needs the full file name, whereas MakeThumbnail gets the path without ".jpg".
    checkThumbnailTarget(folder + name + QStringLiteral(".jpg"), folder, sourcePath, protectedFile,
                         originals);
    // Both limits are parsed before MakeThumbnail starts, so an invalid size text raises its error
    // before any thumbnail is made.
    return MakeThumbnail(sourcePath, folder + name, sizeLimit(settings.text("thumb.width")),
                         sizeLimit(settings.text("thumb.height")), busy);
}

void checkThumbnailTarget(const QString& target, const QString& folder, const QString& sourcePath,
                          const QString& protectedFile, const QStringList& originals) {
    OutputGuard guard(originals);
    guard.addOriginal(sourcePath);
    guard.checkTarget(target, folder);
    if (protectedFile.isEmpty())
        return;
    // The cleaned paths also match while the files do not exist yet; the identities catch one file
    // reached by two different paths. An empty identity must not count, or two files without one
    // would pass as the same.
    const auto thumbnail = fileIdentity(target);
    if (OutputGuard::cleanTarget(target) == OutputGuard::cleanTarget(protectedFile) ||
        (thumbnail && thumbnail == fileIdentity(protectedFile)))
        throw Error(ErrorKind::RefusedTarget,
                    thumbnailOverPictureText(OutputGuard::cleanTarget(target)));
}

// Gives the offered format of lowest saveUnderRank whose text follows a dot in the path, in any
// case: "foto.jpg" gives "JPG". With several matches the rank decides, not the position in the
// path.
QString saveUnderFormat(const QString& path) {
    const QString upper = path.toUpper();
    std::vector<const PictureFormat*> offered;
    for (const PictureFormat& format : pictureFormats())
        if (format.saveUnderRank > 0)
            offered.push_back(&format);
    std::sort(offered.begin(), offered.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->saveUnderRank < b->saveUnderRank;
    });
    for (const PictureFormat* format : offered)
        if (upper.contains(QLatin1Char('.') + QLatin1String(format->text)))
            return QLatin1String(format->text);
    return QString();
}

QString SavePictureUnder(WatermarkSettings& settings, Picture& picture,
                         const ImageMetadata* metadata, const QString& workingFormat,
                         const QString& chosenPath) {
    QString path = chosenPath;
    // Only the file name counts: a dot in a folder name is no extension.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + ownFormatWriter(workingFormat);
    const QString format = saveUnderFormat(path);
    if (format.isEmpty())
        throw Error(ErrorKind::Unsupported,
                    QStringLiteral("Es können nur BMP, GIF, PNG oder JPG-Dateien geschrieben "
                                   "werden"));
    RunningNumber number(settings);
    // The name stays empty because the chosen path already carries it; targetFileName only
    // replaces the extension.
    return SavePictureAs(format, picture, metadata, workingFormat, path, QString(), settings,
                         number.value());
}

} // namespace tessarin
