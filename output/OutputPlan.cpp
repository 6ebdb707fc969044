/*
 * Turns the settings into the list of files one picture becomes, and writes the further ones.
 * outputPlan() reads the rules, pictureOutputs() checks them and gives each its name and folder,
 * and writeFurtherOutput() takes one such entry with the loaded main picture, composes a copy of
 * its own and writes that. The main output's target passes through as the caller made it. The
 * settings are read again in each step, so they have to stay the same from planning to writing.
 */
#include "output/OutputPlan.h"

#include <QDir>

#include "core/Error.h"
#include "picturefiles/PictureFormats.h"
#include "watermark/ComposeOptions.h"

namespace tessarin {

namespace {

int sectionInteger(const WatermarkSettings& settings, const char* section, const char* key) {
    return settings.value(setting(section, key)).toInt();
}

QString formatOfEntry(int entry) {
    // A format with a negative saveFormatEntry is never chosen, even when the setting holds the
    // same negative number. No match gives an empty text.
    for (const PictureFormat& format : pictureFormats())
        if (format.saveFormatEntry >= 0 && format.saveFormatEntry == entry)
            return QLatin1String(format.text);
    return QString();
}

QString badSubfolderText(int number, const QString& folder) {
    return QStringLiteral("Der Unterordner \"%1\" der Ausgabe %2 muss ein Ordner innerhalb des "
                          "Ausgabeordners sein.")
        .arg(folder)
        .arg(number);
}

QString badSuffixText(int number, const QString& suffix) {
    return QStringLiteral("Der Namenszusatz \"%1\" der Ausgabe %2 darf keinen Ordner und kein "
                          "Steuerzeichen enthalten.")
        .arg(suffix)
        .arg(number);
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// A further output's subfolder, cleaned, ending in "/" (empty for none).
QString checkedSubfolder(int number, const QString& folder) {
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // Cleaned before the tests so that a detour shows: "a/../../b" becomes "../b" and is refused,
    // "a/.." becomes "." and means the main folder itself. A folder named "..web" passes, as only
    // a whole ".." step leads out.
    const QString clean = QDir::cleanPath(trimmed);
    if (QDir::isAbsolutePath(clean) || clean == QLatin1String("..") ||
        clean.startsWith(QLatin1String("../")) || hasControlCharacter(clean))
        throw Error(ErrorKind::RefusedTarget, badSubfolderText(number, folder));
    if (clean == QLatin1String("."))
        return QString();
    return clean + QLatin1Char('/');
}

} // namespace

ResizeOptions readResizeOptions(const WatermarkSettings& settings, const char* section) {
    ResizeOptions options;
    // Clamped before the cast, so a stored number out of range gives the first or last mode. The
    // sizes below pass as stored, and text that is no number reads as 0.
    options.mode = ResizeMode(
        std::clamp(sectionInteger(settings, section, "resize.mode"), 0, ResizeModeCount - 1));
    options.size = sectionInteger(settings, section, "resize.size");
    options.boxWidth = sectionInteger(settings, section, "resize.boxwidth");
    options.boxHeight = sectionInteger(settings, section, "resize.boxheight");
    options.enlarge = settings.value(setting(section, "resize.enlarge")).toBool();
    options.filter =
        std::clamp(sectionInteger(settings, section, "resize.filter"), 0, ResampleFilterCount - 1);
    return options;
}

SharpenOptions readSharpenOptions(const WatermarkSettings& settings) {
    return {settings.integer("sharpen.amount"), settings.integer("sharpen.radius"),
            settings.integer("sharpen.threshold")};
}

std::vector<OutputRule> outputPlan(const WatermarkSettings& settings) {
    std::vector<OutputRule> plan;
    OutputRule main;
    main.resize = readResizeOptions(settings, SettingsSection);
    // The main rule is there whatever the settings say. Its suffix, folder, format and quality
    // keep their defaults, since the caller supplies its target.
    plan.push_back(main);
    for (int n = 1; n <= ExtraOutputCount; ++n) {
        const char* section = extraOutputSection(n);
        if (!settings.value(setting(section, "enabled")).toBool())
            continue;
        OutputRule rule;
        // The section's number, not the place in the plan: with sections 2 and 5 enabled the plan
        // holds 0, 2, 5.
        rule.number = n;
        rule.resize = readResizeOptions(settings, section);
        rule.suffix = settings.value(setting(section, "suffix")).toString();
        rule.folder = settings.value(setting(section, "folder")).toString();
        rule.format = formatOfEntry(sectionInteger(settings, section, "saveformat"));
        rule.jpegQuality = sectionInteger(settings, section, "jpegcomression");
        plan.push_back(rule);
    }
    return plan;
}

bool hasExtraOutputs(const WatermarkSettings& settings) {
    for (int n = 1; n <= ExtraOutputCount; ++n)
        if (settings.value(setting(extraOutputSection(n), "enabled")).toBool())
            return true;
    return false;
}

bool changesPicture(const OutputRule& rule, const SharpenOptions& sharpen) {
    return rule.resize.active() || sharpen.active();
}

std::vector<PlannedOutput> pictureOutputs(const WatermarkSettings& settings,
                                          const OutputTarget& main, const QString& mainFolder) {
    std::vector<PlannedOutput> outputs;
    for (const OutputRule& rule : outputPlan(settings)) {
        if (rule.isMain()) {
            outputs.push_back({rule, main, mainFolder});
            continue;
        }
        // A throw here or from checkedSubfolder() drops the whole list, main output included, so
        // one bad rule leaves the caller without any target.
        if (rule.suffix.contains(QLatin1Char('/')) || hasControlCharacter(rule.suffix))
            throw Error(ErrorKind::RefusedTarget, badSuffixText(rule.number, rule.suffix));
        const QString folder = mainFolder + checkedSubfolder(rule.number, rule.folder);
        const QString name = main.name + rule.suffix;
        const QString extension = writerExtension(rule.format);
        // The empty file name of a format without an extension is what makes writeFurtherOutput()
        // skip the entry.
        OutputTarget target{extension.isEmpty() ? QString()
                                                : targetFileName(folder, name, extension),
                            rule.format, name};
        outputs.push_back({rule, target, folder});
    }
    return outputs;
}

WriterOptions outputWriterOptions(const WatermarkSettings& settings, const OutputRule& rule) {
    WriterOptions options = readWriterOptions(settings);
    if (!rule.isMain())
        options.jpegQuality = rule.jpegQuality;
    // A further output is barred even without resize or sharpening: furtherProtection() composes
    // it without keeping the source pixels the lossless road compares with.
    if (changesPicture(rule, readSharpenOptions(settings)) || !rule.isMain())
        options.lossless = false;
    return options;
}

QString writeFurtherOutput(ProtectedPicture& main, const PlannedOutput& output,
                           const WatermarkSettings& settings, const Picture& graphic,
                           qint32 runningNumber, bool lastOutput, int threads, bool withWatermark) {
    if (output.target.file.isEmpty())
        return QString();
    if (!QDir().mkpath(output.folder))
        throw Error(
            ErrorKind::WriteFailed,
            QStringLiteral("Verzeichnis konnte nicht erstellt werden: %1").arg(output.folder));
    // main is not const because with lastOutput its kept picture is moved out instead of copied.
    ProtectedPicture further = furtherProtection(
        main, output.rule.resize, readSharpenOptions(settings), readComposeOptions(settings),
        graphic, runningNumber, lastOutput, threads, withWatermark);
    const WriterOptions options = outputWriterOptions(settings, output.rule);
    // A copy, since prepareOutput() takes the number by reference. Watermark and comment both
    // start from runningNumber, and the caller's count is left alone.
    qint32 commentNumber = runningNumber;
    // source points to the metadata owned by further, so further has to live until the file is
    // written.
    const OutputSource source = outputSource(further);
    return writeOutput(prepareOutput(source, output.target, options, commentNumber), source,
                       options);
}

} // namespace tessarin
