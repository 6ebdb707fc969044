/*
 * Dispatches the command line: run takes the global options off the front, finds the command by
 * name in a map and calls it with the remaining arguments and the two streams. A command parses
 * its own arguments, then returns an exit status or throws; run is where exceptions become a
 * message and a status, so commands catch only what they can carry on from or report differently.
 * The commands for settings, information, histogram and detection are written out here, and the
 * map leads to other files for the rest.
 */
#include "cli/Commands.h"
#include "cli/ComposeCommands.h"
#include "cli/Options.h"

#include <exception>
#include <functional>
#include <map>

#include <QLocale>

#include "cli/BatchCommand.h"
#include "cli/ConfigurationLock.h"
#include "cli/StopSignals.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "output/SavePicture.h"
#include "picturefiles/PictureLoader.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "viewing/Histogram.h"
#include "viewing/processMetaInfo.h"
#include "watermark/InvisibleMark.h"

namespace tessarin::cli {

namespace {

// Printed for --help only; a usage error prints just its own message. The text is kept by hand, so
// a new command or option has to be added here as well as in commands() or the option lists.
const char* const kUsage =
    "usage: tessarin-cli [--program-dir DIR] COMMAND [OPTIONS] ...\n"
    "commands:\n"
    "  settings [--config FILE]   print the effective settings\n"
    "  info PICTURE               print format, size, depth and metadata\n"
    "  compose [--config FILE] [--keep-number] [--no-wait] PICTURE OUTPUT\n"
    "                             insert the watermark, write OUTPUT\n"
    "  protect [--config FILE] [--keep-number] [--no-wait] [--no] PICTURE...\n"
    "                             insert the watermark, save as configured\n"
    "  histogram PICTURE OUTPUT   write the histogram as a PNG or BMP file\n"
    "  detect [--verbose] PICTURE...\n"
    "                             print each picture's invisible mark (\"-\" for none)\n"
    "  batch [--config FILE] [--search DIR] [--output DIR] [--jobs N] [--keep-number]\n"
    "        [--no-wait] [--no]   search and protect a folder tree, print the log\n"
    "  batch [--config FILE] [--search DIR] [--output DIR] [--no] --plan PLAN\n"
    "                             search, give out names and numbers, write PLAN\n"
    "  batch [--config FILE] --from-plan PLAN --shard K/N|auto/N [--jobs N]\n"
    "                             protect the plan's entries at positions K modulo N\n"
    "  batch --merge-logs PLAN LOG...\n"
    "                             print the log of one run from the shards' logs\n"
    "\"--\" ends the options; exit status 3: the configuration is in use (--no-wait).\n";

// The table mixes keys of several sections, so it is filtered by section name; qstrcmp compares
// the text, not the pointers. Lines come in table order, and a section without keys prints just
// its heading.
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
    // Three readers fill one object, each with its share of the file. No Configuration is built,
    // since the command only shows values and has no number to store.
    MemorySettings settings;
    ReadSettings(path, settings);
    ReadAlwaysOnTop(path, settings);
    ReadWizardSettings(path, settings);
    // This list sets the order of the output and also its extent: a section added to the settings
    // table is not printed until it is named here.
    for (const char* section : {MainWindowSection, PreviewWindowSection, VerifyWindowSection,
                                MetainfoWindowSection, HistogrammWindowSection, SettingsSection})
        printSection(out, section, settingsTable(), settings);
    // The extra outputs are numbered from 1, so the last number is included.
    for (int n = 1; n <= ExtraOutputCount; ++n)
        printSection(out, extraOutputSection(n), settingsTable(), settings);
    printSection(out, WizardSection, wizardTable(), settings);
    return Done;
}

int infoCommand(const QStringList& arguments, QTextStream& out) {
    const Options options(arguments, {}, {});
    if (options.rest().size() != 1)
        throw UsageError{QStringLiteral("info takes one picture file")};
    const QString path = options.rest().first();
    // An Error from openPicture is not caught here; it reaches run, which prints it and returns
    // SomeFileFailed before any line of this picture is out.
    const LoadedPicture loaded = openPicture(path);
    out << "format: " << loaded.format << '\n';
    out << "size: " << loaded.picture.width() << 'x' << loaded.picture.height() << '\n';
    out << "bits: " << loaded.picture.fileBitDepth() << '\n';
    MetadataGridRows grid;
    // Needed for the call only. The rows it lists are printed like the others, so a heading inside
    // the grid is not marked in the text.
    QList<int> headerRows;
    FillMetadataGrid(grid, loaded.metadata.get(), headerRows);
    // Row 0 holds the column titles, which are not data.
    for (size_t row = 1; row < grid.size(); ++row)
        out << grid[row].label << '\t' << grid[row].value << '\n';
    return Done;
}

int histogramCommand(const QStringList& arguments) {
    const Options options(arguments, {}, {});
    if (options.rest().size() != 2)
        throw UsageError{QStringLiteral("histogram takes a picture file and an output file")};
    const QString path = options.rest().at(0);
    const QString output = options.rest().at(1);
    // The ending of the output name picks the writer. It is checked before the picture is opened,
    // so a name that cannot be written fails without loading a large file first.
    const QString writer = formatOfOutput(output);
    if (writer != QLatin1String("PNG") && writer != QLatin1String("BMP"))
        throw UsageError{QStringLiteral("histogram writes .png or .bmp files, not %1").arg(output)};
    const LoadedPicture loaded = openPicture(path);
    // Read from the inside out: brightness is counted over the bitmap, the counts are scaled, and
    // the drawing made of them becomes the picture to be written.
    Picture histogram(histogramBitmap(scaleHistogram(countBrightness(loaded.picture.bitmap()))));
    // The drawing goes out as the window holds it, under the name given: PNG rows without
    // a filter, the BMP in the drawing's own depth.
    MemorySettings settings;
    settings.setValue(setting("pngfilter"), 0);
    // Fills the number argument with a throwaway 0: no configuration is involved, so nothing is
    // stored. The null pointer beside it means that the source picture's metadata is not handed to
    // the writer.
    qint32 noNumber = 0;
    writePictureFile(writer, histogram, nullptr, QString(), output, QString(), settings, noNumber);
    return Done;
}

// One line a picture: its path, a tab, the identifier or "-" (and with --verbose a tab and
// the confidence). Status 0 when every picture held a mark; a file that cannot be read
// is "-" on standard output and its error on standard error.
int detectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const QString verboseOption = QStringLiteral("--verbose");
    const Options options(arguments, {}, {verboseOption});
    if (options.rest().isEmpty())
        throw UsageError{QStringLiteral("detect takes one or more picture files")};
    const bool verbose = options.has(verboseOption);
    int status = Done;
    for (const QString& path : options.rest()) {
        // Made anew for each picture. When openPicture throws, it keeps its initial state and the
        // lines below print "-"; declared outside the loop, it would show the mark of the previous
        // picture for a file that failed.
        MarkReading reading;
        try {
            reading = detectInvisibleMark(openPicture(path).picture.bitmap());
        } catch (const Error& e) {
            err << escapedForLine(e.text()) << '\n';
        }
        out << escapedForLine(path) << '\t'
            << (reading.found() ? reading.identifier : QStringLiteral("-"));
        // Two decimals with a point, whatever the default locale: QString::number does not follow
        // it. A confidence of 0.876 is printed as 0.88.
        if (verbose)
            out << '\t' << QString::number(reading.confidence, 'f', 2);
        out << '\n';
        // Each line goes out at once, so a reader on a pipe can follow a long list and a later
        // picture's error does not overtake it.
        out.flush();
        // One picture without a mark settles the status; later finds do not set it back to Done.
        if (!reading.found())
            status = SomeFileFailed;
        // Asked after the line is out, so the picture in hand is always reported. The pictures
        // after it get no line, and the signal's status replaces the one collected so far.
        if (stopSignal())
            return 128 + stopSignal();
    }
    return status;
}

using Command = std::function<int(const QStringList&, QTextStream&, QTextStream&)>;

// Built at the first call and handed out by reference, so find and end in run belong to the same
// map, as comparing iterators requires. The lambdas only drop the streams that a command does not
// take.
const std::map<QString, Command>& commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("settings"), [](const QStringList& a, QTextStream& out,
                                        QTextStream&) { return settingsCommand(a, out); }},
        {QStringLiteral("batch"), batchCommand},
        {QStringLiteral("info"),
         [](const QStringList& a, QTextStream& out, QTextStream&) { return infoCommand(a, out); }},
        {QStringLiteral("compose"), composeCommand},
        {QStringLiteral("detect"), detectCommand},
        {QStringLiteral("protect"), protectCommand},
        {QStringLiteral("histogram"),
         [](const QStringList& a, QTextStream&, QTextStream&) { return histogramCommand(a); }},
    };
    return table;
}

} // namespace

// Changes what a default-constructed QLocale is for the whole process. run does not call it, so
// the program has to do so before any text is formatted through such a locale.
void useProgramLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QStringList args = arguments;
    try {
        // Only options in front of the command are taken here; those behind its name go to the
        // command untouched. "--program-dir D info a.jpg" sets the folder to D, then calls info
        // with just "a.jpg". The folder is set before the command starts, so whatever the command
        // looks up there already finds the new one.
        while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
            const QString option = args.takeFirst();
            if (option == QLatin1String("--"))
                break;
            if (option == QLatin1String("--program-dir")) {
                if (args.isEmpty())
                    throw UsageError{QStringLiteral("option --program-dir needs a folder")};
                // Takes the next argument as it stands, even one that begins with "--".
                setProgramFolder(args.takeFirst());
            } else if (option == QLatin1String("--help")) {
                out << kUsage;
                return Done;
            } else {
                throw UsageError{QStringLiteral("unknown option %1").arg(escapedForLine(option))};
            }
        }
        if (args.isEmpty())
            throw UsageError{QStringLiteral("no command given")};
        const QString name = args.takeFirst();
        const auto it = commands().find(name);
        if (it == commands().end())
            throw UsageError{QStringLiteral("unknown command %1").arg(escapedForLine(name))};
        // Returned from inside the try block, so whatever the command throws ends in the handlers
        // below.
        return it->second(args, out, err);
    } catch (const UsageError& e) {
        // Handlers are tried from top to bottom, so the one for std::exception has to stay last.
        // It takes what the others leave, such as std::bad_alloc when memory runs out.
        err << "tessarin-cli: " << e.message << '\n';
        return WrongUsage;
    } catch (const ConfigurationLock::Busy& e) {
        err << escapedForLine(configurationBusyText(e.path)) << '\n';
        // A status of its own lets a script tell a configuration in use, where another try later
        // can succeed, from a failed file.
        return ConfigurationInUse;
    } catch (const Error& e) {
        err << escapedForLine(e.text()) << '\n';
        return SomeFileFailed;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return SomeFileFailed;
    }
}

} // namespace tessarin::cli
