#include "cli/ComposeCommands.h"

#include <memory>

#include <QFileInfo>

#include "cli/Commands.h"
#include "cli/Configuration.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "output/OutputGuard.h"
#include "output/OutputPlan.h"
#include "output/ProtectRoad.h"
#include "output/SavePicture.h"
#include "output/SaveProtected.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/PictureLoader.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicChoice.h"

namespace tessarin::cli {

LoadedPicture openPicture(const QString& path) {
    try {
        LoadedPicture loaded = loadPicture(path);
        if (!loaded.loaded())
            throw notLoadedError(loaded);
        return loaded;
    } catch (const Error& e) {
        // A picture over a size limit is told in words that name the file already.
        if (e.kind() == ErrorKind::TooLarge)
            throw;
        throw Error(e.kind(), pictureLoadFailedText(path, e.text()));
    }
}

Picture configuredGraphic(const WatermarkSettings& settings, QTextStream* err) {
    Picture graphic;
    if (!settings.boolean("showpic"))
        return graphic;
    if (graphicLeftOut(settings)) {
        if (err)
            *err << QStringLiteral("Warnung: ") << graphicLeftOutText() << '\n';
        return graphic;
    }
    const QString file = settings.text("picfile.name");
    if (!QFileInfo::exists(file))
        throw Error(
            ErrorKind::NotReadable,
            QStringLiteral("Bilddatei für Grafikwasserzeichen nicht gefunden: %1").arg(file));
    graphic = openPicture(file).picture;
    if (graphic.isEmpty())
        throw Error(ErrorKind::Unsupported, unreadablePictureText());
    return graphic;
}

namespace {

// A picture opened and given its watermark, as "open" and "insert" of the main window
// leave it. jpegOutput: the result is written as a JPEG file and nothing else, so the
// lossless road may load a JPEG source only where the watermark is drawn.
// The picture is resized for the main output first. composeNumber, given where the further
// outputs are written too (protect; compose writes the one file named), gets the running
// number the watermark started from, and with further outputs the picture as loaded is kept
// for them. namesFile: a file that cannot be loaded is told by pictureLoadFailedText,
// naming it.
// A file that cannot be loaded, told in words that name it.
class PictureNotLoaded : public Error {
public:
    using Error::Error;
};

ProtectedPicture composePicture(const QString& path, WatermarkSettings& settings,
                                const Picture& graphic, bool jpegOutput,
                                qint32* composeNumber = nullptr, bool namesFile = false) {
    const bool lossless = losslessSettingsRoad(settings) == LosslessRoad::Taken;
    const bool further = composeNumber && hasExtraOutputs(settings);
    const ResizeOptions resize = readResizeOptions(settings, SettingsSection);
    ProtectedPicture protection;
    try {
        protection = loadProtection(path, {lossless, jpegOutput && !further,
                                           further ? ResizeOptions() : resize,
                                           losslessOptions(settings), drawsText(settings)});
    } catch (const Error& e) {
        // A picture or an output over a size limit is told in words of its own.
        if (!namesFile || e.kind() == ErrorKind::TooLarge)
            throw;
        throw PictureNotLoaded(e.kind(), pictureLoadFailedText(path, e.text()));
    }
    // One picture at a time: its resize may take several threads.
    resizeProtection(protection, resize, readSharpenOptions(settings), further,
                     exportResizeThreads());
    RunningNumber number(settings);
    if (composeNumber)
        *composeNumber = number.value();
    composeProtection(protection, readComposeOptions(settings), graphic, lossless, number.value());
    return protection;
}

} // namespace

QString formatOfOutput(const QString& output) {
    const QString suffix = QLatin1Char('.') + QFileInfo(output).suffix().toLower();
    for (const PictureFormat& format : pictureFormats())
        if (format.write && suffix == QLatin1String(format.extension))
            return QLatin1String(format.text);
    return QString();
}

int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {ConfigOption}, {KeepNumberOption, NoWaitOption});
    if (options.rest().size() != 2)
        throw UsageError{QStringLiteral("compose takes a picture file and an output file")};
    const QString source = options.rest().at(0);
    const QString output = options.rest().at(1);
    const QString format = formatOfOutput(output);
    if (format.isEmpty())
        throw UsageError{
            QStringLiteral("the output file must end in .jpg, .png, .bmp, .gif, .tif, .webp or "
                           ".avif: %1")
                .arg(escapedForLine(output))};

    Configuration configuration(options, err);
    MemorySettings& settings = configuration.settings();
    int status = Done;
    try {
        // A headless run never replaces its picture by the protected copy: without a window
        // there is nobody to ask, and a mistyped command would lose the original.
        const auto sourceFile = fileIdentity(source);
        if (sourceFile && sourceFile == fileIdentity(output))
            throw Error(ErrorKind::RefusedTarget, originalText(output));
        const Picture graphic = configuredGraphic(settings, &err);
        ProtectedPicture composed = composePicture(source, settings, graphic,
                                                   format == QLatin1String("JPG"), nullptr, true);
        RunningNumber number(settings);
        const LosslessSource lossless = composed.losslessSource();
        const QString written =
            SavePictureAs(format, composed.picture, composed.metadata.get(), composed.format,
                          output, QString(), settings, number.value(), &lossless);
        out << escapedForLine(written) << '\n';
        // Protected as far as it could be read, and said: the exit status tells a script.
        if (!composed.damage.isEmpty()) {
            err << escapedForLine(damagedPictureText(source, composed.damage)) << '\n';
            status = SomeFileFailed;
        }
    } catch (const Error& e) {
        // A picture refused for its size is named, as the other commands name their files.
        err << escapedForLine(e.kind() == ErrorKind::TooLarge
                                  ? source + QStringLiteral(": ") + e.text()
                                  : e.text())
            << '\n';
        status = SomeFileFailed;
    }
    configuration.storeNumberOrReport();
    if (stopSignal())
        return 128 + stopSignal();
    return configuration.failed() ? SomeFileFailed : status;
}

int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {ConfigOption},
                          {KeepNumberOption, AnswerNoOption, NoWaitOption});
    if (options.rest().isEmpty())
        throw UsageError{QStringLiteral("protect takes one or more picture files")};
    const bool answer = !options.has(AnswerNoOption);
    const AskQuestion ask = [answer](const QString&) { return answer; };
    const ShowNotice notice = [&err](const QString& text) { err << escapedForLine(text) << '\n'; };

    Configuration configuration(options, err);
    MemorySettings& settings = configuration.settings();
    int status = Done;
    Picture graphic;
    try {
        graphic = configuredGraphic(settings, &err);
    } catch (const Error& e) {
        err << escapedForLine(e.text()) << '\n';
        return SomeFileFailed;
    }
    // Every picture named is an original that no output of this command may replace.
    QStringList originals;
    for (const QString& file : options.rest())
        originals << QFileInfo(file).absoluteFilePath();
    for (const QString& file : options.rest()) {
        // A stop signal lets the picture in hand finish; the others are left.
        if (stopSignal())
            break;
        try {
            const QString path = QFileInfo(file).absoluteFilePath();
            FurtherOutputs further;
            further.graphic = &graphic;
            ProtectedPicture composed = composePicture(
                path, settings, graphic,
                protectedFileFormat(settings, QStringLiteral("JPG")) == QLatin1String("JPG"),
                &further.runningNumber, true);
            further.loaded = &composed;
            const QString written = SaveProtectedPicture(
                settings, composed.picture, composed.metadata.get(), composed.format, path, ask,
                notice, originals, composed.losslessSource(), &further);
            const bool stored = configuration.storeNumberOrReport();
            if (!written.isEmpty())
                out << escapedForLine(written) << '\n';
            for (const QString& extra : further.written)
                out << escapedForLine(extra) << '\n';
            // A number that cannot be stored ends the command before the next file.
            if (!stored)
                break;
            if (settings.boolean("createthumbnails.single"))
                out << escapedForLine(SaveThumbnail(settings, path, composed.metadata.get(), ask,
                                                    notice, nullptr, written, originals))
                    << '\n';
            if (!composed.damage.isEmpty()) {
                err << escapedForLine(damagedPictureText(path, composed.damage)) << '\n';
                status = SomeFileFailed;
            }
        } catch (const PictureNotLoaded& e) {
            err << escapedForLine(e.text()) << '\n';
            status = SomeFileFailed;
        } catch (const Error& e) {
            err << escapedForLine(file + QStringLiteral(": ") + e.text()) << '\n';
            status = SomeFileFailed;
        }
        const bool stored = configuration.storeNumberOrReport();
        out.flush();
        err.flush();
        if (!stored)
            break;
    }
    if (stopSignal())
        return 128 + stopSignal();
    return configuration.failed() ? SomeFileFailed : status;
}

} // namespace tessarin::cli
