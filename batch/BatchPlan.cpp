/*
 * Divides a batch run into parts that can be worked on separately and joins their logs again.
 * writeBatchPlan() searches once and writes a text file that fixes each source's position, first
 * running number and targets. parseShard() says which part is wanted, readPlanShard() picks that
 * part's entries from the plan, and mergeBatchLogs() matches log lines to the entries. Writer and
 * readers share one line format: planField() and planFieldText() must stay inverses, and the
 * header lines must keep one order. Reading fails with an Error at the first line that breaks the
 * format.
 */
#include "batch/BatchPlan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "output/OutputGuard.h"
#include "output/OutputPlan.h"
#include "picturefiles/PictureFormats.h"
#include "settings/IniFile.h"

namespace tessarin {

namespace {

// Opens the plan's first line, followed by a space and PlanVersion. readHeader() compares that
// whole line, so a plan of another version is refused before anything else in it is read.
const QByteArray Magic = QByteArrayLiteral("tessarin-plan");

const SettingKey& wizardKey(const char* key) {
    return setting(WizardSection, key);
}

bool wizardOption(const WatermarkSettings& settings, const char* key) {
    return settings.value(wizardKey(key)).toBool();
}

QString unreadablePlanText(const QString& path) {
    return QStringLiteral("Der Plan \"%1\" kann nicht gelesen werden.").arg(path);
}

QString damagedPlanText(const QString& path, qint64 line, const QString& why) {
    return QStringLiteral("Der Plan \"%1\" ist beschädigt (Zeile %2: %3).")
        .arg(path)
        .arg(line)
        .arg(why);
}

// Keys whose values never change what a run writes.
bool leftOutOfFingerprint(const SettingKey& key) {
    if (qstrcmp(key.section, SettingsSection) != 0 && qstrcmp(key.section, WizardSection) != 0)
        return true; // a window's place, size and view
    if (qstrcmp(key.section, WizardSection) == 0)
        return false;
    // "lfdnr" has to stay in this list: writeBatchPlan() moves it on at its end, so the settings
    // would otherwise no longer match the plan just written from them. Each plan entry carries its
    // own number instead.
    static const char* const keys[] = {
        "lfdnr",        "alwaysontop",    "savesettings",  "showhints",
        "mrumax.pic",   "mrumax.conf",    "saveas",        "saveasorg",
        "saveformat",   "useorgfilename", "useuserprefix", "newprotectedname",
        "autosavepic",  "useoutputpath",  "outputpath",    "createthumbnails.single",
        "preserveiptc", "removegps",      "picfile.name",  "watermarkpicpath",
        "graphicpath"};
    for (const char* k : keys)
        if (qstrcmp(key.key, k) == 0)
            return true;
    return false;
}

void addImage(QCryptographicHash& hash, const QImage& image) {
    const QByteArray head = QByteArray::number(image.width()) + 'x' +
                            QByteArray::number(image.height()) + ' ' +
                            QByteArray::number(int(image.format())) + '\n';
    hash.addData(head);
    // Only the bytes that hold pixels are hashed, because scan lines are padded to four bytes and
    // the padding's content is undefined. Five pixels of 24 bits give (120 + 7) / 8 = 15 bytes of
    // a 16-byte line; ten pixels of 1 bit give 17 / 8 = 2.
    const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    // In these formats the pixels are indexes into the colour table, so two pictures with equal
    // pixel bytes can look different; the table has to be part of the hash.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono) {
        for (const QRgb c : image.colorTable())
            hash.addData(QByteArray::number(c) + ',');
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit() has accepted. Setting bit 0x20 turns a capital into its
// small letter, so 'B' and 'b' both give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The position's digits at the start of a line, without reading the rest.
bool leadingPosition(QByteArrayView line, qint64& position, qsizetype& end) {
    position = 0;
    end = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
        // Tested before the multiplication, so position can't overflow: the largest value let
        // through, 2^50, times ten plus nine still fits into 63 bits.
        if (position > (qint64(1) << 50))
            return false;
        position = position * 10 + (line[end] - '0');
        ++end;
    }
    // False for a line without leading digits, which is how the callers come to recognise the
    // "end" line. The limit of 16 digits also stops long runs of leading zeros, which the value
    // check lets pass.
    return end > 0 && end <= 16;
}

// A plan's lines, one at a time, without their "\n".
class PlanReader {
public:
    explicit PlanReader(const QString& path) : m_path(path), m_file(path) {
        // The file is opened without text mode, so a '\r' stays in the line. A plan whose line
        // ends were converted to "\r\n" therefore fails at its first line.
        if (!isRegularFilePath(path) || !m_file.open(QIODevice::ReadOnly))
            throw Error(ErrorKind::NotReadable, unreadablePlanText(path));
    }
    bool next() {
        if (m_file.atEnd())
            return false;
        m_line = m_file.readLine(MaxLine);
        ++m_number;
        // Every line, the last one included, must end with '\n'. A missing one means that the line
        // reached MaxLine or that the file was cut off in the middle of it; the size tells the two
        // apart.
        if (!m_line.endsWith('\n'))
            fail(m_line.size() >= MaxLine ? QStringLiteral("zu lang")
                                          : QStringLiteral("unvollständig"));
        m_line.chop(1);
        return true;
    }
    const QByteArray& line() const { return m_line; }
    [[noreturn]] void fail(const QString& why) const {
        throw Error(ErrorKind::Damaged, damagedPlanText(m_path, m_number, why));
    }
    // The value of a header line "<key> <value>".
    QByteArray header(const char* key) {
        // Reads the next line and insists on this key, so the calls must follow the order in which
        // writeBatchPlan() writes the header.
        if (!next())
            fail(QStringLiteral("Kopf fehlt"));
        // The space belongs to the prefix. A line such as "output " with nothing behind it is
        // valid and gives an empty value.
        const QByteArray prefix = QByteArray(key) + ' ';
        if (!m_line.startsWith(prefix))
            fail(QStringLiteral("\"%1\" erwartet").arg(QLatin1String(key)));
        return m_line.mid(prefix.size());
    }

private:
    // A line holds one source and a few targets, each within the system's longest path.
    static constexpr qint64 MaxLine = 1 << 20;
    QString m_path;
    QFile m_file;
    QByteArray m_line;
    qint64 m_number = 0;
};

// Accepts negative numbers, since the running number may wrap round below zero, and fails the plan
// when the text is no number or doesn't fit into 32 bits.
qint32 numberField(PlanReader& reader, QByteArrayView text) {
    bool ok = false;
    const qint32 n = QByteArray(text.data(), text.size()).toInt(&ok, 10);
    if (!ok)
        reader.fail(QStringLiteral("keine Zahl"));
    return n;
}

PlanHeader readHeader(PlanReader& reader) {
    if (!reader.next() || reader.line() != Magic + ' ' + QByteArray::number(PlanVersion))
        reader.fail(QStringLiteral("kein Plan der Version %1").arg(PlanVersion));
    PlanHeader header;
    header.fingerprint = reader.header("fingerprint");
    header.workingFolder = planFieldText(reader.header("cwd"));
    header.searchFolder = planFieldText(reader.header("search"));
    header.outputFolder = planFieldText(reader.header("output"));
    const QByteArray folder = reader.header("folder");
    if (folder != "new" && folder != "source")
        reader.fail(QStringLiteral("\"new\" oder \"source\" erwartet"));
    header.newFolder = folder == "new";
    header.firstNumber = numberField(reader, reader.header("lfdnr"));
    const QByteArray count = reader.header("count");
    if (count != "written" && count != "taken")
        reader.fail(QStringLiteral("\"written\" oder \"taken\" erwartet"));
    header.countWritten = count == "written";
    return header;
}

// Splits "position, number, source, targets..." at the tabs; planField() has escaped tabs inside
// names. The position was already read by leadingPosition() and is passed in. Targets may stand in
// any order, and an entry without targets is valid.
PlanEntry parseEntry(PlanReader& reader, qint64 position) {
    const QList<QByteArray> fields = reader.line().split('\t');
    if (fields.size() < 3)
        reader.fail(QStringLiteral("zu wenige Felder"));
    PlanEntry entry;
    entry.position = position;
    entry.file.firstNumber = numberField(reader, fields[1]);
    entry.source = planFieldText(fields[2]);
    if (entry.source.isEmpty())
        reader.fail(QStringLiteral("Quelle fehlt"));
    for (qsizetype i = 3; i < fields.size(); ++i) {
        const QByteArray& f = fields[i];
        // The first colon ends the kind, so later colons stay in the target: "picture:C:/a.jpg"
        // gives the kind "picture" and the target "C:/a.jpg".
        const qsizetype mark = f.indexOf(':');
        // A refused target is written as its kind and '!', without a colon. The colon is tested
        // first so that a file name ending in '!' isn't taken for a refusal.
        const bool refused = mark < 0 && f.endsWith('!');
        const QByteArray kind = refused ? f.chopped(1) : f.left(mark < 0 ? 0 : mark);
        if (!refused && mark < 0)
            reader.fail(QStringLiteral("Ziel ohne Art"));
        const QString target = refused ? QString() : planFieldText(f.mid(mark + 1));
        if (!refused && target.isEmpty())
            reader.fail(QStringLiteral("leeres Ziel"));
        if (kind == "picture") {
            entry.file.picture = target;
            entry.file.pictureRefused = refused;
        } else if (kind == "thumbnail") {
            entry.file.thumbnail = target;
            entry.file.thumbnailRefused = refused;
        } else if (kind.startsWith("output")) {
            bool ok = false;
            // Skips the six letters of "output": "output2" gives 2. A bare "output" leaves no
            // digits and fails the plan.
            const int number = kind.mid(6).toInt(&ok, 10);
            if (!ok || number < 1 || number > ExtraOutputCount)
                reader.fail(QStringLiteral("unbekannte weitere Ausgabe"));
            // A refused further output is kept with an empty target, so its number remains known;
            // mergeBatchLogs() passes over such empty targets.
            entry.file.further[number] = target;
        }
        // Kinds of later versions' targets are not this version's business.
    }
    return entry;
}

// The end line: the count of entries and the running number after them.
void readEnd(PlanReader& reader, qint64 entries) {
    const QList<QByteArray> parts = reader.line().split(' ');
    bool ok = false;
    // toLongLong() runs first and sets ok. The check of ok matters for a plan without entries:
    // text that is no number converts to 0 and would otherwise equal the expected count.
    if (parts.size() != 3 || parts[1].toLongLong(&ok, 10) != entries || !ok)
        reader.fail(QStringLiteral("Zahl der Einträge stimmt nicht"));
    numberField(reader, parts[2]);
}

using LineDigest = std::array<quint64, 2>;

// Keeps the first 16 of the 20 digest bytes as a map key, so a log line costs the same memory
// whatever its length. The keys are only compared with each other within one merge, so the
// machine's byte order has no effect.
LineDigest lineDigest(QByteArrayView line) {
    const QByteArray digest = QCryptographicHash::hash(line, QCryptographicHash::Blake2b_160);
    LineDigest key{};
    std::memcpy(key.data(), digest.constData(), sizeof key);
    return key;
}

} // namespace

QString metadataNamesText() {
    return QStringLiteral("Ein Plan kann Dateien nicht nach ihren EXIF- oder IPTC-Daten benennen: "
                          "das Namensmuster enthält einen solchen Platzhalter.");
}

QByteArray planField(const QString& text) {
    const QByteArray bytes = encodeFileName(text);
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the
        // test below 0x20 and be escaped, although they are ordinary parts of non-ASCII names.
        const auto u = static_cast<unsigned char>(c);
        // Tabs and line ends separate fields and lines, so they may not appear in a name; '%' is
        // escaped because it starts an escape. A name of 'a', a tab and '%' becomes "a%09%25".
        if (u < 0x20 || u == 0x7F || c == '%') {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

QString planFieldText(QByteArrayView field) {
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A '%' without two hex digits behind it is kept as it stands. Decoding is a single pass:
        // "%2509" becomes "%09" and not a tab, since the decoded '%' isn't looked at again.
        if (field[i] == '%' && i + 2 < field.size() && isHexDigit(field[i + 1]) &&
            isHexDigit(field[i + 2])) {
            bytes += char(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
            i += 2;
        } else {
            bytes += field[i];
        }
    }
    // Decoded only when all bytes are together, so that a character of several bytes is never
    // converted in pieces.
    return decodeFileName(bytes);
}

// Hashes the settings that matter for the output, in table order, and then the graphic. Adding,
// renaming or reordering such keys in the tables changes the fingerprint even if no value has
// changed. Plans written before such a change then no longer match.
QByteArray settingsFingerprint(const WatermarkSettings& settings, const Picture& graphic) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto* table : {&settingsTable(), &wizardTable()}) {
        for (const SettingKey& key : *table) {
            if (leftOutOfFingerprint(key))
                continue;
            const QString value = settingText(key, settings.value(key));
            // Section, key and value are set apart by a tab, '=' and a line end, so that text
            // moving from one field to its neighbour doesn't leave the hash the same.
            hash.addData(QByteArray(key.section) + '\t' + key.key + '=' +
                         encodeFileName(IniFile::encodeValue(value)) + '\n');
        }
    }
    hash.addData(QByteArrayLiteral("graphic\n"));
    if (!graphic.isEmpty()) {
        addImage(hash, graphic.bitmap());
        if (graphic.hasAlpha())
            addImage(hash, graphic.alpha());
    }
    return hash.result().toHex();
}

PlanSummary writeBatchPlan(const QString& planPath, WatermarkSettings& settings,
                           const Picture& graphic) {
    // Works in two passes, search and then naming, and replays the running number and the target
    // checks of a run without composing a picture. Any Error thrown before the commit leaves the
    // plan file's former content and the settings' running number as they were.
    PlanSummary summary;
    // The plan loads no picture, so it cannot name files after their metadata.
    auto readsMetadata = [](const QString& pattern) {
        // Raised to capitals first, so that a placeholder is found in any mixture of cases. The
        // patterns are tested only when the option that uses them is on.
        const QString upper = asciiUpper(pattern);
        return upper.contains(QLatin1String("%EXIF")) || upper.contains(QLatin1String("%IPTC"));
    };
    if ((wizardOption(settings, "usenewfilename") &&
         readsMetadata(settings.value(wizardKey("newfilename")).toString())) ||
        (wizardOption(settings, "createthumbnails") &&
         readsMetadata(settings.text("thumb.prefix"))))
        throw Error(ErrorKind::Unsupported, metadataNamesText());
    const bool newFolder = wizardOption(settings, "saveinnewfolder");
    const QString outputFolder = settings.value(wizardKey("savefolder")).toString();
    // As a run: the output folder is there before the first file, or nothing is planned.
    if (newFolder && !outputFolder.isEmpty() && !makeFolderPath(outputFolder))
        throw Error(ErrorKind::WriteFailed, outputFolderFailedText(outputFolder));

    // First the whole search, so that the guard knows every original before the first
    // target is checked, as in a run. The paths are kept as their bytes, one after the
    // other, in blocks that are filled before the next is taken.
    constexpr qsizetype BlockBytes = 1 << 20;
    std::vector<QByteArray> paths;
    OutputGuard guard;
    const QString searchFolder = settings.value(wizardKey("searchpath")).toString();
    SearchBatchFiles(
        searchFolder, settings,
        [&](const QString& path) {
            const QByteArray bytes = encodeFileName(path);
            // A new block starts when the path and its '\0' no longer fit the reserved space;
            // appending anyway would make the array reallocate and copy up to a megabyte. A path
            // longer than a block gets a block of its own size.
            if (paths.empty() || paths.back().size() + bytes.size() + 1 > paths.back().capacity()) {
                paths.emplace_back();
                paths.back().reserve(std::max(BlockBytes, bytes.size() + 1));
            }
            paths.back() += bytes;
            paths.back() += '\0';
            guard.addOriginal(path);
            ++summary.entries;
        },
        {}, &summary.tooLong);

    // QSaveFile writes to a temporary file and replaces the plan only in commit(), so a failure or
    // early exit leaves no half-written plan under this name.
    QSaveFile file(planPath);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(ErrorKind::WriteFailed, unableToWriteText(planPath));
    QByteArray out;
    auto flush = [&](bool always) {
        // Collects 64 KiB before writing; the last call passes true so that the remainder and the
        // end line go out too.
        if (!always && out.size() < (1 << 16))
            return;
        if (file.write(out) != out.size())
            throw Error(ErrorKind::WriteFailed, unableToWriteText(planPath));
        out.clear();
    };
    const qint32 firstNumber = settings.integer("lfdnr");
    // readHeader() expects exactly these lines in this order. A change here needs the same change
    // there and a new PlanVersion.
    out += Magic + ' ' + QByteArray::number(PlanVersion) + '\n';
    out += "fingerprint " + settingsFingerprint(settings, graphic) + '\n';
    out += "cwd " + planField(QDir::currentPath()) + '\n';
    out += "search " + planField(searchFolder) + '\n';
    out += "output " + planField(outputFolder) + '\n';
    out += QByteArray("folder ") + (newFolder ? "new" : "source") + '\n';
    out += "lfdnr " + QByteArray::number(firstNumber) + '\n';
    out += QByteArray("count ") + (wizardOption(settings, "countwritten") ? "written" : "taken") +
           '\n';

    // The numbers of each step, in the order of the steps (batchNumbersForFile).
    qint64 textUses = 0;
    // The texts are the same for each file, so the numbers they use are counted once and added per
    // file. If two lines use one number each, every file moves on by 2 at this step.
    for (const QString& line : settings.lines("text"))
        textUses += batchNumberUses(line);
    const qint64 commentUses =
        settings.boolean("usejpegcomment")
            ? batchNumberUses(settings.lines("jpegcomment").join(QStringLiteral("\r\n")))
            : 0;
    const bool thumbnails = wizardOption(settings, "createthumbnails");
    // Adds in 64 bits and wraps round through quint32, because signed overflow would be undefined:
    // 2147483647 and 1 give -2147483648.
    auto advanced = [](qint32 number, qint64 by) { return qint32(quint32(qint64(number) + by)); };

    qint32 number = firstNumber;
    qint64 position = 0;
    for (size_t block = 0; block < paths.size(); ++block) {
        const QByteArray& blockPaths = paths[block];
        for (qsizetype at = 0; at < blockPaths.size();) {
            const qsizetype end = blockPaths.indexOf('\0', at);
            const QString source = decodeFileName(blockPaths.mid(at, end - at));
            at = end + 1;
            // The format the loader reports: that of its last reader for the path.
            const std::vector<const PictureFormat*> readers = readersOfPath(source);
            const QString format =
                readers.empty() ? QString() : QLatin1String(readers.back()->text);

            // The entry records the number before this file has used any, so a part can start here
            // without working through the files before it.
            out += QByteArray::number(position) + '\t' + QByteArray::number(number) + '\t' +
                   planField(source);
            // The text's numbers are spent before the name is formed. With textUses 2 and a number
            // of 10, the entry says 10 and the name is asked for with 12. Changing the order of
            // these steps would give other names than the run does.
            number = advanced(number, textUses);
            const QString name = BatchOutputName(settings, source, nullptr, number);
            const QString folder = BatchOutputFolder(settings, source, false);
            const QString outputFormat = BatchOutputFormat(settings, format);
            if (outputFormat == QLatin1String("JPG"))
                number = advanced(number, commentUses);
            QString picture;
            bool refused = false;
            try {
                // A refusal is an answer for this file, not a failure of the plan: it is noted as
                // "picture!", the file gets neither further outputs nor a thumbnail, and planning
                // goes on with the next one.
                picture = batchPictureTarget(guard, folder, name, outputFormat);
            } catch (const Error&) {
                refused = true;
            }
            if (refused) {
                out += "\tpicture!";
            } else {
                // An empty target without an error writes no picture field at all, which the
                // reader sees as neither planned nor refused.
                if (!picture.isEmpty()) {
                    // Reported to the guard before the next target is asked for, so that later
                    // outputs and later files are checked against it.
                    guard.written(picture);
                    out += "\tpicture:" + planField(picture);
                }
                // The further outputs after the picture, as one run names them.
                std::vector<PlannedOutput> outputs;
                try {
                    outputs = pictureOutputs(settings, {QString(), outputFormat, name}, folder);
                } catch (const Error&) {
                    // A further output the settings cannot name fails that file in the run.
                }
                // Starts at 1 because the picture, at index 0, has been dealt with above. If
                // pictureOutputs() failed, the list is empty and the loop doesn't run.
                for (size_t i = 1; i < outputs.size(); ++i) {
                    const PlannedOutput& further = outputs[i];
                    if (further.target.file.isEmpty())
                        continue;
                    const QByteArray kind = "output" + QByteArray::number(further.rule.number);
                    try {
                        const QString target = guard.freeTarget(further.target.file);
                        guard.checkTarget(target, further.folder);
                        guard.written(target);
                        // Appended only after all guard calls have succeeded; a throw from one of
                        // them leaves no half field in front of the refusal mark.
                        out += '\t' + kind + ':' + planField(target);
                    } catch (const Error&) {
                        out += '\t' + kind + '!';
                    }
                }
                if (thumbnails) {
                    try {
                        const QString thumbnail =
                            batchThumbnailTarget(settings, source, number, guard, picture, false);
                        guard.written(thumbnail);
                        out += "\tthumbnail:" + planField(thumbnail);
                    } catch (const Error&) {
                        out += "\tthumbnail!";
                    }
                }
            }
            out += '\n';
            ++position;
            flush(false);
        }
        // The block's memory goes as soon as its entries are written.
        paths[block] = QByteArray();
    }
    // The count lets a reader notice lost entries. Three entries that start at 10 and use one
    // number each end with "end 3 13".
    out += "end " + QByteArray::number(position) + ' ' + QByteArray::number(number) + '\n';
    flush(true);
    if (!file.commit())
        throw Error(ErrorKind::WriteFailed, unableToWriteText(planPath));
    // Moved on only after the commit, so a plan that couldn't be written uses up no numbers.
    settings.setValue(setting("lfdnr"), number);
    summary.numberAfter = number;
    return summary;
}

// Takes "2/8" for the third of eight parts, as K counts from 0, or "auto/8" to find K in the
// variables of a job scheduler. The variables are read through the function passed in, so a caller
// can supply its own values.
Shard parseShard(const QString& text, const std::function<QByteArray(const char*)>& environment) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    Shard shard;
    // Without a slash, ok stays false and the text is refused below, before text.left(slash) is
    // used.
    shard.count = slash < 0 ? 0 : text.mid(slash + 1).toLongLong(&ok, 10);
    if (!ok || shard.count < 1 || shard.count > (qint64(1) << 40))
        throw Error(
            ErrorKind::Failed,
            QStringLiteral("--shard erwartet K/N oder auto/N mit N ab 1, nicht %1").arg(text));
    const QString k = text.left(slash);
    if (k == QLatin1String("auto")) {
        struct Variable {
            const char* name;
            qint64 first;
        };
        // The second value is the scheduler's lowest index and is subtracted: SGE_TASK_ID 1 gives
        // part 0, while the others count from 0 already.
        static const Variable variables[] = {{"SLURM_ARRAY_TASK_ID", 0},
                                             {"JOB_COMPLETION_INDEX", 0},
                                             {"AWS_BATCH_JOB_ARRAY_INDEX", 0},
                                             {"BATCH_TASK_INDEX", 0},
                                             {"SGE_TASK_ID", 1}};
        // The first variable with a value decides. If that value is no number or lies outside the
        // parts, the call fails instead of trying the next variable, since a wrong guess would
        // process another job's files.
        for (const Variable& v : variables) {
            const QByteArray value = environment(v.name);
            if (value.isEmpty())
                continue;
            shard.index = value.toLongLong(&ok, 10) - v.first;
            if (!ok || shard.index < 0 || shard.index >= shard.count)
                throw Error(ErrorKind::Failed,
                            QStringLiteral("%1=%2 gibt keinen Teil von %3")
                                .arg(QLatin1String(v.name), QString::fromLatin1(value))
                                .arg(shard.count));
            return shard;
        }
        throw Error(ErrorKind::Failed,
                    QStringLiteral("--shard auto: keine der Variablen SLURM_ARRAY_TASK_ID, "
                                   "JOB_COMPLETION_INDEX, AWS_BATCH_JOB_ARRAY_INDEX, "
                                   "BATCH_TASK_INDEX, SGE_TASK_ID ist gesetzt"));
    }
    shard.index = k.toLongLong(&ok, 10);
    if (!ok || shard.index < 0 || shard.index >= shard.count)
        throw Error(ErrorKind::Failed,
                    QStringLiteral("--shard %1: K muss von 0 bis N - 1 gehen").arg(text));
    return shard;
}

// Goes through the whole plan, even past the last entry of its own part, so that a gap, a wrong
// order or a missing end is noticed. Since entries are added along the way, the list may already
// hold some when an Error is thrown.
PlanHeader readPlanShard(const QString& planPath, const Shard& shard, PlannedEntries& entries) {
    PlanReader reader(planPath);
    const PlanHeader header = readHeader(reader);
    qint64 expected = 0;
    while (reader.next()) {
        qint64 position = 0;
        qsizetype end = 0;
        if (!leadingPosition(reader.line(), position, end)) {
            if (!reader.line().startsWith("end "))
                reader.fail(QStringLiteral("Eintrag erwartet"));
            readEnd(reader, expected);
            if (reader.next())
                reader.fail(QStringLiteral("Zeilen nach dem Ende"));
            return header;
        }
        if (position != expected || end >= reader.line().size() || reader.line()[end] != '\t')
            reader.fail(QStringLiteral("Position %1 erwartet").arg(expected));
        // Deals the entries out in turn: part 1 of 3 gets positions 1, 4, 7 and so on. The parts
        // don't overlap and together cover the plan. Only a part's own lines are parsed in full.
        if (position % shard.count == shard.index)
            entries.add(parseEntry(reader, position));
        ++expected;
    }
    reader.fail(QStringLiteral("das Ende fehlt"));
}

void applyPlanFolders(const PlanHeader& header, WatermarkSettings& settings) {
    settings.setValue(wizardKey("searchpath"), header.searchFolder);
    settings.setValue(wizardKey("savefolder"), header.outputFolder);
    // Turns on the folder option the plan was made with: "new" gives "saveinnewfolder", "source"
    // gives "saveinorgfolder".
    settings.setValue(wizardKey(header.newFolder ? "saveinnewfolder" : "saveinorgfolder"), true);
}

// Reads all logs into a map of digests, then goes through the plan, builds the lines a run could
// have logged for each entry and looks them up. Entries without a line end up in missing, and log
// lines that no entry claims in foreign.
MergedLog mergeBatchLogs(const QString& planPath, const QStringList& logPaths) {
    MergedLog merged;
    // Each line by its digest: where it was found (file, line) and whether it was used.
    struct Found {
        qint64 order = 0;
        int file = 0;
        qint64 line = 0;
        bool used = false;
    };
    std::map<LineDigest, Found> lines;
    qint64 order = 0;
    for (int fileIndex = 0; fileIndex < logPaths.size(); ++fileIndex) {
        const QString& logPath = logPaths[fileIndex];
        QFile file(logPath);
        if (!isRegularFilePath(logPath) || !file.open(QIODevice::ReadOnly))
            throw Error(
                ErrorKind::NotReadable,
                QStringLiteral("Das Protokoll \"%1\" kann nicht gelesen werden.").arg(logPath));
        qint64 lineNumber = 0;
        while (!file.atEnd()) {
            QByteArray line = file.readLine(1 << 20);
            ++lineNumber;
            // Line ends of either kind are removed before hashing, because the lines built from
            // the plan have none; a leftover '\r' would make each lookup miss.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (line.trimmed().isEmpty())
                continue;
            Found& found = lines[lineDigest(line)];
            // Orders start at 1, so 0 marks a line just inserted. For a repeated line the place of
            // its first occurrence is kept for reporting, while order moves on to the last one.
            if (found.order == 0) {
                found.file = fileIndex;
                found.line = lineNumber;
            }
            found.order = ++order;
        }
    }

    PlanReader reader(planPath);
    const PlanHeader header = readHeader(reader);
    std::vector<BatchFileResult> files;
    qint64 expected = 0;
    bool ended = false;
    while (reader.next()) {
        qint64 position = 0;
        qsizetype end = 0;
        if (!leadingPosition(reader.line(), position, end)) {
            if (!reader.line().startsWith("end "))
                reader.fail(QStringLiteral("Eintrag erwartet"));
            readEnd(reader, expected);
            ended = true;
            break;
        }
        if (position != expected)
            reader.fail(QStringLiteral("Position %1 erwartet").arg(expected));
        const PlanEntry entry = parseEntry(reader, position);
        ++expected;
        BatchFileResult file{entry.source, BatchOutcome::Done, {}, {}, false, {}};
        Found* best = nullptr;
        for (const BatchOutcome outcome : {BatchOutcome::Done, BatchOutcome::LoadFailed,
                                           BatchOutcome::ComposeFailed, BatchOutcome::SaveFailed}) {
            const BatchFileResult candidate{entry.source, outcome, {}, {}, false, {}};
            const auto it =
                lines.find(lineDigest(escapedForLine(batchLogLine(candidate)).toUtf8()));
            if (it == lines.end())
                continue;
            // Marked even if a newer outcome wins, so that the line of an earlier attempt isn't
            // reported as foreign.
            it->second.used = true;
            // The latest line wins: a load failure with order 5 and a success with order 40 count
            // as done. The order of logPaths therefore matters, as later logs count as newer.
            if (!best || it->second.order > best->order) {
                best = &it->second;
                file.outcome = outcome;
            }
        }
        // A damaged source's warning line follows its line; the decoder's words are not in
        // the log.
        const auto warning = lines.find(lineDigest(escapedForLine(batchDamageLine(file)).toUtf8()));
        if (warning != lines.end()) {
            warning->second.used = true;
            file.damage = QStringLiteral("laut Protokoll");
        }
        file.fileWritten =
            file.outcome == BatchOutcome::Done || file.outcome == BatchOutcome::ComposeFailed;
        // A file with further outputs: the files its lines name, in the order of one run.
        if (!entry.file.further.empty()) {
            QStringList candidates{entry.file.picture};
            for (const auto& [number, target] : entry.file.further)
                candidates << target;
            for (const QString& target : candidates) {
                if (target.isEmpty())
                    continue;
                const auto named = lines.find(
                    lineDigest(escapedForLine(QStringLiteral("    -> ") + target).toUtf8()));
                if (named == lines.end())
                    continue;
                named->second.used = true;
                file.written << target;
            }
        }
        if (!best)
            merged.missing << entry.source;
        else
            files.push_back(std::move(file));
    }
    if (!ended)
        reader.fail(QStringLiteral("das Ende fehlt"));
    std::vector<std::pair<int, qint64>> foreign;
    for (const auto& [digest, found] : lines)
        if (!found.used)
            foreign.emplace_back(found.file, found.line);
    // The map is sorted by digest, which is no useful order; sorting the pairs brings the lines
    // back into the order of the logs and of the lines within them.
    std::sort(foreign.begin(), foreign.end());
    for (const auto& [file, line] : foreign)
        merged.foreign << QStringLiteral("%1:%2").arg(logPaths[file]).arg(line);
    // A run over no file shows no log at all.
    if (expected > 0)
        merged.result = batchLog(std::move(files), -1, header.countWritten);
    return merged;
}

} // namespace tessarin
