#include "cli/Commands.h"

#include <exception>
#include <functional>
#include <map>

#include "cli/BatchCommand.h"
#include "picturefiles/PictureLoader.h"
#include "settings/Error.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"

namespace tessarin::cli {

namespace {

const char* const kUsage =
    "usage: tessarin-cli [--program-dir DIR] COMMAND [OPTIONS] ...\n"
    "commands:\n"
    "  settings [--config FILE]   print the effective settings\n"
    "  info PICTURE               print format, size, depth and metadata\n"
    "  batch [--config FILE] [--search DIR] [--output DIR] [--jobs N]\n"
    "                             search and protect a folder tree, print the log\n";

// A usage error: the message goes to standard error as one line, exit status 2.
struct UsageError {
    QString message;
};

// The options of one command: "--name value" pairs and switches, and the rest.
class Options {
public:
    Options(QStringList arguments, const QStringList& valued, const QStringList& switches) {
        while (!arguments.isEmpty()) {
            const QString a = arguments.takeFirst();
            if (valued.contains(a)) {
                if (arguments.isEmpty())
                    throw UsageError{QStringLiteral("option %1 needs a value").arg(a)};
                m_values[a] = arguments.takeFirst();
            } else if (switches.contains(a)) {
                m_values[a] = QString();
            } else if (a.startsWith(QLatin1String("--"))) {
                throw UsageError{QStringLiteral("unknown option %1").arg(a)};
            } else {
                m_rest.append(a);
            }
        }
    }
    bool has(const QString& name) const { return m_values.count(name) > 0; }
    QString value(const QString& name) const {
        const auto it = m_values.find(name);
        return it == m_values.end() ? QString() : it->second;
    }
    const QStringList& rest() const { return m_rest; }

private:
    std::map<QString, QString> m_values;
    QStringList m_rest;
};

// The configuration file: a bare name lies in the program folder, a path is used as it is.
QString configPath(const Options& options) {
    const QString name = options.has(QStringLiteral("--config"))
                             ? options.value(QStringLiteral("--config"))
                             : QStringLiteral("Standard.ini");
    if (name.isEmpty())
        throw UsageError{QStringLiteral("option --config needs a file name")};
    return name.contains(QLatin1Char('/')) ? name : programFile(name);
}

void printSection(QTextStream& out, const char* section, const std::vector<SettingKey>& table,
                  const WatermarkSettings& settings) {
    out << '[' << section << "]\n";
    for (const SettingKey& key : table) {
        if (qstrcmp(key.section, section) == 0)
            out << key.key << '=' << IniFile::encodeValue(settingText(key, settings.value(key)))
                << '\n';
    }
}

int settingsCommand(const QStringList& arguments, QTextStream& out) {
    const Options options(arguments, {QStringLiteral("--config")}, {});
    if (!options.rest().isEmpty())
        throw UsageError{
            QStringLiteral("settings takes no argument: %1").arg(options.rest().first())};
    const QString path = configPath(options);
    MemorySettings settings;
    ReadSettings(path, settings);
    ReadAlwaysOnTop(path, settings);
    ReadWizardSettings(path, settings);
    for (const char* section : {MainWindowSection, PreviewWindowSection, VerifyWindowSection,
                                MetainfoWindowSection, HistogrammWindowSection, SettingsSection})
        printSection(out, section, settingsTable(), settings);
    printSection(out, WizardSection, wizardTable(), settings);
    return Done;
}

int infoCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {}, {});
    if (options.rest().size() != 1)
        throw UsageError{QStringLiteral("info takes one picture file")};
    const QString path = options.rest().first();
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    if (!LoadPicture(path, picture, format, metadata)) {
        err << "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!\n";
        return SomeFileFailed;
    }
    out << "format: " << format << '\n';
    out << "size: " << picture.width() << 'x' << picture.height() << '\n';
    out << "bits: " << picture.fileBitDepth() << '\n';
    if (metadata) {
        for (const MetadataEntry& e : metadata->iptcEntries())
            out << e.label << '\t' << e.value << '\n';
        for (const MetadataEntry& e : metadata->exifEntries())
            out << e.label << '\t' << e.value << '\n';
    }
    return Done;
}

using Command = std::function<int(const QStringList&, QTextStream&, QTextStream&)>;

const std::map<QString, Command>& commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("settings"), [](const QStringList& a, QTextStream& out,
                                        QTextStream&) { return settingsCommand(a, out); }},
        {QStringLiteral("batch"), batchCommand},
        {QStringLiteral("info"), [](const QStringList& a, QTextStream& out,
                                    QTextStream& err) { return infoCommand(a, out, err); }},
    };
    return table;
}

} // namespace

int run(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QStringList args = arguments;
    try {
        while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
            const QString option = args.takeFirst();
            if (option == QLatin1String("--program-dir")) {
                if (args.isEmpty())
                    throw UsageError{QStringLiteral("option --program-dir needs a folder")};
                setProgramFolder(args.takeFirst());
            } else if (option == QLatin1String("--help")) {
                out << kUsage;
                return Done;
            } else {
                throw UsageError{QStringLiteral("unknown option %1").arg(option)};
            }
        }
        if (args.isEmpty())
            throw UsageError{QStringLiteral("no command given")};
        const QString name = args.takeFirst();
        const auto it = commands().find(name);
        if (it == commands().end())
            throw UsageError{QStringLiteral("unknown command %1").arg(name)};
        return it->second(args, out, err);
    } catch (const UsageError& e) {
        err << "tessarin-cli: " << e.message << '\n';
        return WrongUsage;
    } catch (const Error& e) {
        err << e.text() << '\n';
        return SomeFileFailed;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return SomeFileFailed;
    }
}

} // namespace tessarin::cli
