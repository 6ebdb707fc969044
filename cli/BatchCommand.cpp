#include "cli/BatchCommand.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "batch/BatchRun.h"
#include "cli/Commands.h"
#include "picturefiles/PictureLoader.h"
#include "settings/Error.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "watermark/GraphicWatermark.h"

namespace tessarin::cli {

namespace {

struct BatchUsageError {
    QString message;
};

struct BatchOptions {
    QString config = QStringLiteral("Standard.ini");
    QString search;
    bool hasSearch = false;
    QString output;
    bool hasOutput = false;
    int jobs = 1;
    bool keepNumber = false;
    bool answerNo = false;
};

BatchOptions parse(QStringList arguments) {
    BatchOptions o;
    auto valueOf = [&](const QString& option) {
        if (arguments.isEmpty())
            throw BatchUsageError{QStringLiteral("option %1 needs a value").arg(option)};
        return arguments.takeFirst();
    };
    while (!arguments.isEmpty()) {
        const QString a = arguments.takeFirst();
        if (a == QLatin1String("--config")) {
            o.config = valueOf(a);
            if (o.config.isEmpty())
                throw BatchUsageError{QStringLiteral("option --config needs a file name")};
        } else if (a == QLatin1String("--search")) {
            o.search = valueOf(a);
            o.hasSearch = true;
        } else if (a == QLatin1String("--output")) {
            o.output = valueOf(a);
            o.hasOutput = true;
        } else if (a == QLatin1String("--jobs")) {
            const QString text = valueOf(a);
            bool ok = false;
            o.jobs = text.toInt(&ok, 10);
            if (!ok || o.jobs < 1 || o.jobs > 64)
                throw BatchUsageError{
                    QStringLiteral("option --jobs needs a number from 1 to 64, not %1").arg(text)};
        } else if (a == QLatin1String("--keep-number")) {
            o.keepNumber = true;
        } else if (a == QLatin1String("--no")) {
            o.answerNo = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            throw BatchUsageError{QStringLiteral("unknown option %1").arg(a)};
        } else {
            throw BatchUsageError{QStringLiteral("batch takes no argument: %1").arg(a)};
        }
    }
    return o;
}

// The graphic watermark of the configuration; the starting graphic when none is set or
// the file cannot be read, as the graphic page shows it then.
Picture watermarkGraphic(const WatermarkSettings& settings, QTextStream& err) {
    const QString path = settings.text("watermarkpicpath");
    if (!path.isEmpty()) {
        Picture graphic;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        try {
            if (LoadPicture(path, graphic, format, metadata) && !graphic.isEmpty())
                return graphic;
        } catch (const Error& e) {
            err << path << ": " << e.text() << '\n';
        }
    }
    return Picture(StartingGraphic());
}

// The progress line on a terminal.
class TerminalProgress : public BatchProgress {
public:
    explicit TerminalProgress(QTextStream& err) : m_err(err), m_terminal(isatty(2) == 1) {}
    void showFile(const QString& fileName, const QString& status) override {
        if (!m_terminal)
            return;
        m_err << '\r' << status << ": " << fileName << "\x1b[K";
        m_err.flush();
    }
    void showLog(const QStringList&) override {
        if (!m_terminal)
            return;
        m_err << "\r\x1b[K";
        m_err.flush();
    }

private:
    QTextStream& m_err;
    bool m_terminal;
};

} // namespace

int batchCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    BatchOptions options;
    try {
        options = parse(arguments);
    } catch (const BatchUsageError& e) {
        err << "tessarin-cli: " << e.message << '\n';
        return WrongUsage;
    }
    const QString config =
        options.config.contains(QLatin1Char('/')) ? options.config : programFile(options.config);
    MemorySettings settings;
    ReadSettings(config, settings);
    ReadWizardSettings(config, settings);
    const SettingKey& searchKey = setting(WizardSection, "searchpath");
    const SettingKey& outputKey = setting(WizardSection, "savefolder");
    if (options.hasSearch)
        settings.setValue(searchKey, options.search);
    if (options.hasOutput)
        settings.setValue(outputKey, options.output);

    if (settings.value(setting(WizardSection, "saveinnewfolder")).toBool()) {
        // The check the wizard's second page makes, answered without a window.
        QString folder = settings.value(outputKey).toString();
        const bool exists = CheckOutputFolder(
            folder, [&](const QString&) { return !options.answerNo; },
            [&](const QString& notice) { err << notice << '\n'; });
        settings.setValue(outputKey, folder);
        if (!exists)
            settings.setValue(setting(WizardSection, "saveinorgfolder"), true);
    }

    const QStringList files = SearchBatchFiles(settings.value(searchKey).toString(), settings);
    BatchEntryList entries(files);
    const Picture graphic = watermarkGraphic(settings, err);
    const qint32 numberBefore = settings.integer("lfdnr");
    QString current;
    BatchHost host{settings, graphic, [&] { return current; },
                   [&](const QString& path) { current = path; }};
    TerminalProgress progress(err);
    const BatchResult result = RunBatch(entries, host, progress, options.jobs);
    for (const QString& line : result.log)
        out << line << '\n';
    out.flush();
    for (const QString& error : result.errors)
        err << error << '\n';

    const qint32 numberAfter = settings.integer("lfdnr");
    if (!options.keepNumber && numberAfter != numberBefore) {
        try {
            IniFile ini(config);
            ini.writeInteger(QLatin1String(SettingsSection), QStringLiteral("lfdnr"), numberAfter);
            ini.save();
        } catch (const Error& e) {
            err << e.text() << '\n';
            return SomeFileFailed;
        }
    }
    return result.failures > 0 ? SomeFileFailed : Done;
}

} // namespace tessarin::cli
