#include "cli/ComposeCommands.h"

#include <memory>

#include <QFileInfo>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/SavePicture.h"
#include "picturefiles/SaveProtected.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicWatermark.h"

namespace tessarin::cli {

namespace {

const QString KeepNumber = QStringLiteral("--keep-number");
const QString Config = QStringLiteral("--config");
const QString AnswerNo = QStringLiteral("--no");

// The size of the display control the desktop program composes in. The picture is
// always loaded before the composition here, so the control's size only has to pass
// the compositor's "control too small" test; it never becomes a canvas.
constexpr QSize NominalControl{4096, 4096};

const QString UnreadablePicture =
    QStringLiteral("Diese Datei kann nicht gelesen werden, unbekannter Dateityp!");

} // namespace

void openPicture(const QString& path, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata) {
    if (!LoadPicture(path, picture, format, metadata))
        throw Error(UnreadablePicture);
}

Picture configuredGraphic(const WatermarkSettings& settings) {
    Picture graphic;
    if (!settings.boolean("showpic"))
        return graphic;
    const QString file = settings.text("picfile.name");
    if (file.isEmpty()) {
        graphic.setBitmap(StartingGraphic(), 1);
        return graphic;
    }
    if (!QFileInfo::exists(file))
        throw Error(
            QStringLiteral("Bilddatei für Grafikwasserzeichen nicht gefunden: %1").arg(file));
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    openPicture(file, graphic, format, metadata);
    if (graphic.isEmpty())
        throw Error(UnreadablePicture);
    return graphic;
}

namespace {

// A picture opened and given its watermark, as "open" and "insert" of the main window
// leave it.
struct ComposedPicture {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
};

ComposedPicture composePicture(const QString& path, WatermarkSettings& settings,
                               const Picture& graphic) {
    ComposedPicture result;
    openPicture(path, result.picture, result.format, result.metadata);
    if (result.picture.isEmpty())
        throw Error(UnreadablePicture);
    ComposeWatermark(path, result.picture, NominalControl, false, result.metadata, settings,
                     graphic, {});
    return result;
}

// The configuration of a command, and the running number written back at the end
// (also after failures: the numbers handed out are used up).
class Configuration {
public:
    explicit Configuration(const Options& options)
        : m_path(configPath(options)), m_keepNumber(options.has(KeepNumber)) {
        ReadSettings(m_path, m_settings);
        m_startNumber = m_settings.integer("lfdnr");
    }
    MemorySettings& settings() { return m_settings; }
    void finish(QTextStream& err) {
        const qint32 number = m_settings.integer("lfdnr");
        if (m_keepNumber || number == m_startNumber)
            return;
        try {
            writeRunningNumber(m_path, number);
        } catch (const Error& e) {
            err << e.text() << '\n';
            m_failed = true;
        }
    }
    bool failed() const { return m_failed; }

private:
    QString m_path;
    bool m_keepNumber;
    MemorySettings m_settings;
    qint32 m_startNumber = 0;
    bool m_failed = false;
};

} // namespace

QString formatOfOutput(const QString& output) {
    const QString suffix = QFileInfo(output).suffix().toLower();
    static const std::pair<const char*, const char*> formats[] = {
        {"jpg", "JPG"}, {"png", "PNG"}, {"bmp", "BMP"}, {"gif", "GIF"}, {"tif", "TIF"}};
    for (const auto& [extension, format] : formats) {
        if (suffix == QLatin1String(extension))
            return QLatin1String(format);
    }
    return QString();
}

int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {Config}, {KeepNumber});
    if (options.rest().size() != 2)
        throw UsageError{QStringLiteral("compose takes a picture file and an output file")};
    const QString source = options.rest().at(0);
    const QString output = options.rest().at(1);
    const QString format = formatOfOutput(output);
    if (format.isEmpty())
        throw UsageError{
            QStringLiteral("the output file must end in .jpg, .png, .bmp, .gif or .tif: %1")
                .arg(output)};

    Configuration configuration(options);
    MemorySettings& settings = configuration.settings();
    int status = Done;
    try {
        const Picture graphic = configuredGraphic(settings);
        ComposedPicture composed = composePicture(source, settings, graphic);
        qint32 number = settings.integer("lfdnr");
        struct WriteBack {
            MemorySettings& settings;
            qint32& number;
            ~WriteBack() { settings.setValue(setting("lfdnr"), number); }
        } writeBack{settings, number};
        const QString written = SavePictureAs(format, composed.picture, composed.metadata.get(),
                                              composed.format, output, QString(), settings, number);
        out << written << '\n';
    } catch (const Error& e) {
        err << e.text() << '\n';
        status = SomeFileFailed;
    }
    configuration.finish(err);
    return configuration.failed() ? SomeFileFailed : status;
}

int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {Config}, {KeepNumber, AnswerNo});
    if (options.rest().isEmpty())
        throw UsageError{QStringLiteral("protect takes one or more picture files")};
    const bool answer = !options.has(AnswerNo);
    const AskQuestion ask = [answer](const QString&) { return answer; };
    const ShowNotice notice = [&err](const QString& text) { err << text << '\n'; };

    Configuration configuration(options);
    MemorySettings& settings = configuration.settings();
    int status = Done;
    Picture graphic;
    try {
        graphic = configuredGraphic(settings);
    } catch (const Error& e) {
        err << e.text() << '\n';
        return SomeFileFailed;
    }
    for (const QString& file : options.rest()) {
        try {
            const QString path = QFileInfo(file).absoluteFilePath();
            ComposedPicture composed = composePicture(path, settings, graphic);
            const QString written =
                SaveProtectedPicture(settings, composed.picture, composed.metadata.get(),
                                     composed.format, path, ask, notice);
            if (!written.isEmpty())
                out << written << '\n';
            if (settings.boolean("createthumbnails.single"))
                out << SaveThumbnail(settings, path, composed.metadata.get(), ask, notice) << '\n';
        } catch (const Error& e) {
            err << file << ": " << e.text() << '\n';
            status = SomeFileFailed;
        }
        out.flush();
    }
    configuration.finish(err);
    return configuration.failed() ? SomeFileFailed : status;
}

} // namespace tessarin::cli
