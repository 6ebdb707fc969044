#include "settings/WatermarkSettings.h"

#include <stdexcept>
#include <string>

#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"

namespace tessarin {

namespace {

using T = SettingType;
using O = SettingOwner;

// Radio groups (a key whose partners are switched off when it is switched on).
enum RadioGroup {
    // Zero means that the key has no partners. setValue() finds partners by comparing this number
    // across both tables, so two groups must not share one, even if they stand in different
    // sections.
    NoGroup = 0,
    SaveFormatGroup,
    NamingGroup,
    WizardFolderGroup,
    WizardNamingGroup,
    WizardFormatGroup,
};

// radioGroup comes after owner, so a grouped key has to name its owner even when that is the main
// window.
SettingKey boolean(const char* s, const char* k, bool def, O owner = O::MainWindow,
                   int radioGroup = NoGroup) {
    SettingKey key{s, k, T::Boolean, owner, def};
    key.radioGroup = radioGroup;
    return key;
}

SettingKey integer(const char* s, const char* k, int def, O owner = O::MainWindow) {
    return SettingKey{s, k, T::Integer, owner, def};
}

// The range is not checked while the file is read; MemorySettings::setValue() applies it.
// "zoomfaktor" with 3 to 250 stores 400 as 250 and 1 as 3.
SettingKey ranged(const char* s, const char* k, int def, int minimum, int maximum,
                  O owner = O::MainWindow) {
    SettingKey key{s, k, T::Integer, owner, def};
    key.minimum = minimum;
    key.maximum = maximum;
    return key;
}

// readAsText makes readValue() pass the raw string on, so the number is made in
// spinValueFromText(): " 12 " gives 12, "abc" gives 0 and "5000" gives 1000.
SettingKey margin(const char* k) {
    SettingKey key = ranged(SettingsSection, k, 0, 0, 1000);
    key.readAsText = true;
    return key;
}

// A colour is read, stored and written just like an integer, as a decimal number in the file; the
// separate type only tells the two kinds of key apart.
SettingKey colour(const char* s, const char* k, int def) {
    return SettingKey{s, k, T::Colour, O::MainWindow, def};
}

SettingKey text(const char* s, const char* k, const QString& def, O owner = O::MainWindow) {
    return SettingKey{s, k, T::Text, owner, def};
}

// The default is a list that is already split; it reaches the record without passing through
// SplitLines(), so it must not contain line break markers.
SettingKey lines(const char* s, const char* k, const QStringList& def) {
    return SettingKey{s, k, T::Lines, O::MainWindow, def};
}

// Height comes before width: the arguments 137, 5, 456, 400 mean top 137, left 5, height 456 and
// width 400.
std::vector<SettingKey> geometry(const char* section, O owner, int top, int left, int height,
                                 int width) {
    return {integer(section, "top", top, owner), integer(section, "left", left, owner),
            integer(section, "height", height, owner), integer(section, "width", width, owner)};
}

std::vector<SettingKey> makeSettingsTable() {
    const char* m = MainWindowSection;
    const char* p = PreviewWindowSection;
    const char* s = SettingsSection;
    std::vector<SettingKey> t = {
        integer(m, "top", 5),
        integer(m, "left", 5),
        boolean(m, "showsettings", true),
        integer(m, "mainwidth", 300),
        integer(m, "mainheight", 360),
        boolean(m, "livepreview", false),
        integer(p, "top", 5, O::PreviewWindow),
        integer(p, "left", 355, O::PreviewWindow),
        integer(p, "height", 570, O::PreviewWindow),
        integer(p, "width", 440, O::PreviewWindow),
        boolean(p, "strech", false, O::PreviewWindow),
        ranged(p, "zoomfaktor", 20, 3, 250, O::PreviewWindow),
    };
    for (auto&& g : {geometry(VerifyWindowSection, O::VerifyWindow, 137, 5, 456, 400),
                     geometry(MetainfoWindowSection, O::MetainfoWindow, 137, 5, 272, 400),
                     geometry(HistogrammWindowSection, O::HistogrammWindow, 50, 50, 227, 267)})
        t.insert(t.end(), g.begin(), g.end());

    SettingKey frameBorder = text(s, "frameborder", QStringLiteral("2"));
    frameBorder.minimum = 0;
    frameBorder.maximum = 1000;

    const std::vector<SettingKey> settings = {
        boolean(s, "alwaysontop", false),
        boolean(s, "savesettings", true),
        boolean(s, "showhints", false),
        boolean(s, "saveas", true, O::MainWindow, SaveFormatGroup),
        boolean(s, "saveasorg", false, O::MainWindow, SaveFormatGroup),
        ranged(s, "saveformat", 1, 0, 6),
        boolean(s, "useorgfilename", true, O::MainWindow, NamingGroup),
        boolean(s, "useuserprefix", false, O::MainWindow, NamingGroup),
        text(s, "newprotectedname", QStringLiteral("%datei%_prot")),
        boolean(s, "autosavepic", false),
        boolean(s, "useoutputpath", false),
        text(s, "outputpath", homeFolderDefault()),
        text(s, "watermarkpicpath", QString()),
        boolean(s, "usetransparentcolor", false),
        colour(s, "transparentcolor", 16777215),
        integer(s, "transparentcolorV", 16777215),
        boolean(s, "adjustwatermarkSize", false),
        boolean(s, "adjustwatermarkSizeProp", true),
        ranged(s, "stretchfilter", 0, 0, 6),
        integer(s, "lfdnr", 0),
        boolean(s, "createframe", true),
        frameBorder,
        colour(s, "framecolor", 0),
        ranged(s, "pngfilter", 4, 0, 4),
        lines(s, "jpegcomment", {QStringLiteral("Copyright by Mustermann")}),
        boolean(s, "usejpegcomment", true),
        boolean(s, "preserveiptc", true),
        boolean(s, "removegps", false),
        ranged(s, "jpegcomression", 70, 1, 100, O::JpegDialog),
        boolean(s, "jpeggrayscale", false, O::JpegDialog),
        boolean(s, "usealphakey", true),
        text(s, "graphicpath", QString()),
        boolean(s, "createthumbnails.single", true),
        ranged(s, "mrumax.pic", 5, 0, 10),
        ranged(s, "mrumax.conf", 5, 0, 10),
        text(s, "thumb.width", QStringLiteral("150"), O::ThumbnailDialog),
        text(s, "thumb.height", QStringLiteral("100"), O::ThumbnailDialog),
        text(s, "thumb.prefix", QStringLiteral("%datei%_thumb"), O::ThumbnailDialog),
        boolean(s, "showtext", true),
        boolean(s, "showpic", true),
        lines(s, "text", {QStringLiteral("%(c)% 2003 by Mustermann")}),
        text(s, "font.name", QStringLiteral("Arial")),
        colour(s, "font.color", 255),
        integer(s, "font.size", 10),
        boolean(s, "font.style.bold", false),
        boolean(s, "font.style.underline", false),
        boolean(s, "font.style.italic", false),
        boolean(s, "font.style.strikeout", false),
        boolean(s, "textleft.top", true),
        boolean(s, "textmiddle.top", false),
        boolean(s, "textright.top", false),
        boolean(s, "textleft.middle", false),
        boolean(s, "textright.middle", false),
        boolean(s, "textleft.bottom", false),
        boolean(s, "textmiddle.bottom", false),
        boolean(s, "textright.bottom", false),
        boolean(s, "text.center", false),
        boolean(s, "text.tile", false),
        margin("texttop.add"),
        margin("textbottom.add"),
        margin("textright.add"),
        margin("textleft.add"),
        ranged(s, "texttransparency", 200, 0, 255),
        text(s, "picfile.name", QString()),
        boolean(s, "picleft.top", false),
        boolean(s, "picleft.middle", false),
        boolean(s, "picleft.bottom", true),
        boolean(s, "picright.top", false),
        boolean(s, "picright.middle", false),
        boolean(s, "picright.bottom", false),
        boolean(s, "picmiddle.bottom", false),
        boolean(s, "picmiddle.top", false),
        boolean(s, "pic.center", false),
        boolean(s, "pic.tile", false),
        margin("pictop.add"),
        margin("picbottom.add"),
        margin("picright.add"),
        margin("picleft.add"),
        ranged(s, "pictransparency", 200, 0, 255),
        // Sizes relative to the picture's shorter side, legibility, rotation and spaced
        // tiling. Every default keeps the watermark as it was before these keys.
        boolean(s, "text.relativesize", false),
        ranged(s, "text.sizepermille", 40, 1, 1000),
        ranged(s, "text.sizemin", 8, 1, 5000),
        ranged(s, "text.sizemax", 1000, 1, 5000),
        boolean(s, "text.relativemargins", false),
        boolean(s, "text.outline", false),
        ranged(s, "text.outlinewidth", 6, 1, 50),
        colour(s, "text.outlinecolor", 0),
        boolean(s, "text.shadow", false),
        ranged(s, "text.shadowoffset", 8, -100, 100),
        ranged(s, "text.shadowsoftness", 10, 0, 100),
        colour(s, "text.shadowcolor", 0),
        ranged(s, "text.shadowopacity", 160, 0, 255),
        ranged(s, "text.angle", 0, -180, 180),
        boolean(s, "text.diagonal", false),
        ranged(s, "text.diagonalshare", 80, 10, 100),
        ranged(s, "text.tilegapx", 0, 0, 10000),
        ranged(s, "text.tilegapy", 0, 0, 10000),
        boolean(s, "text.tilegaprelative", false),
        boolean(s, "text.tilestagger", false),
        boolean(s, "pic.usealpha", false),
        boolean(s, "pic.relativesize", false),
        ranged(s, "pic.sizepermille", 200, 1, 10000),
        boolean(s, "pic.relativemargins", false),
        ranged(s, "pic.angle", 0, -180, 180),
        ranged(s, "pic.tilegapx", 0, 0, 10000),
        ranged(s, "pic.tilegapy", 0, 0, 10000),
        boolean(s, "pic.tilegaprelative", false),
        boolean(s, "pic.tilestagger", false),
        // JPEG from a JPEG source without encoding the blocks the watermark leaves alone.
        boolean(s, "jpeg.lossless", false),
        // Where the source's Huffman tables lack a code the watermark's blocks need: the
        // tables extended rather than every block coded again with the standard tables.
        boolean(s, "jpeg.lossless.extendtables", true),
        // Where they cannot be extended either: every block coded again with tables made
        // for the output, the blocks that stay from their very coefficients.
        boolean(s, "jpeg.lossless.maketables", LosslessMakeTablesDefault),
        // A source the loader turns upright by its EXIF orientation turned in its
        // coefficients where that is perfect.
        boolean(s, "jpeg.lossless.turn", true),
        // WebP output without loss instead of at the JPEG quality.
        boolean(s, "webplossless", false),
        // The invisible mark of every written picture, its identifier (placeholders
        // allowed, 1 to 10 of A-Z, 0-9 and "-" once expanded) and strength, and the
        // publication log every written picture appends a line to (none when empty).
        boolean(s, "mark.invisible", false),
        text(s, "mark.id", QStringLiteral("TS-%LFDNR%")),
        ranged(s, "mark.strength", 4, 1, 10),
        text(s, "mark.log", QString()),
        // The desktop program: the start loads the configuration in use at the last exit
        // (its name kept in "Standard.ini").
        boolean(s, "loadlastconfig", true),
        // Turned, diagonal and relative-size watermarks kept whole inside the margins.
        boolean(s, "keepinside", false),
        // The output's size and look: resized on export (in linear light), then sharpened.
        // Mode 0 and amount 0 leave every output as it was before these keys.
        ranged(s, "resize.mode", 0, 0, 6),
        ranged(s, "resize.size", 2048, 1, 60000),
        ranged(s, "resize.boxwidth", 1080, 1, 60000),
        ranged(s, "resize.boxheight", 1350, 1, 60000),
        boolean(s, "resize.enlarge", false),
        ranged(s, "resize.filter", 5, 0, 6),
        ranged(s, "sharpen.amount", 0, 0, 500),
        ranged(s, "sharpen.radius", 10, 1, 100),
        ranged(s, "sharpen.threshold", 0, 0, 255),
        // The rights template ("Rechte"): written into every output that carries metadata
        // (XMP, EXIF and IPTC) when rights.write is on; the values may hold placeholders.
        // rights.datamining: 0 not written, 1 to 7 the PLUS data mining terms.
        // rights.keepsource: values the source already states stay.
        boolean(s, "rights.write", false),
        text(s, "rights.creator", QString()),
        text(s, "rights.copyright", QStringLiteral("%(c)% %JAHR% %AUTOR%")),
        text(s, "rights.credit", QString()),
        text(s, "rights.usageterms", QString()),
        text(s, "rights.webstatement", QString()),
        text(s, "rights.licensorurl", QString()),
        text(s, "rights.email", QString()),
        ranged(s, "rights.datamining", 0, 0, 7),
        text(s, "rights.otherconstraints", QString()),
        boolean(s, "rights.keepsource", false),
        // What of the source's metadata is carried: 0 everything, 1 without personal data,
        // 2 only the rights and the colour profile (1 and 2 leave the GPS data out too).
        ranged(s, "metadata.policy", 0, 0, 2),
        // EXIF data of HEIC, AVIF and WebP sources completed with what JPEG requires.
        boolean(s, "metadata.completeexif", true),
        // The most pixels a picture may have to be loaded at all (decoded-size budget).
        ranged(s, "maxmegapixels", 250, 1, 100000),
    };
    t.insert(t.end(), settings.begin(), settings.end());
    // Further outputs of every picture, each in a section of its own; none is enabled by
    // default.
    for (int n = 1; n <= ExtraOutputCount; ++n) {
        const char* o = extraOutputSection(n);
        const std::vector<SettingKey> extra = {
            boolean(o, "enabled", false),
            ranged(o, "resize.mode", 1, 0, 6),
            ranged(o, "resize.size", 2048, 1, 60000),
            ranged(o, "resize.boxwidth", 1080, 1, 60000),
            ranged(o, "resize.boxheight", 1350, 1, 60000),
            boolean(o, "resize.enlarge", false),
            ranged(o, "resize.filter", 5, 0, 6),
            ranged(o, "saveformat", 2, 0, 6),
            ranged(o, "jpegcomression", 85, 1, 100),
            text(o, "suffix", QStringLiteral("_%1").arg(n)),
            text(o, "folder", QString()),
        };
        t.insert(t.end(), extra.begin(), extra.end());
    }
    return t;
}

std::vector<SettingKey> makeWizardTable() {
    const char* w = WizardSection;
    const O o = O::Wizard;
    return {
        boolean(w, "searchjpg", true, o),
        boolean(w, "searchtif", true, o),
        boolean(w, "searchgif", true, o),
        boolean(w, "searchpng", true, o),
        boolean(w, "searchbmp", true, o),
        boolean(w, "searchwmf", true, o),
        // The newer formats are looked for only when asked: a stored configuration finds
        // the files it found before.
        boolean(w, "searchheic", false, o),
        boolean(w, "searchavif", false, o),
        boolean(w, "searchwebp", false, o),
        text(w, "searchpath", homeFolderDefault(), o),
        text(w, "savefolder", homeFolderDefault() + QStringLiteral("geschützte Bilder"), o),
        boolean(w, "searchsubfolders", true, o),
        boolean(w, "saveinorgfolder", false, o, WizardFolderGroup),
        boolean(w, "saveinnewfolder", true, o, WizardFolderGroup),
        boolean(w, "useorgstructure", true, o),
        // The mirrored folders start below the search folder; off, a result's folder
        // repeats its source's whole path (as stored configurations have it).
        boolean(w, "orgstructurefromsearch", false, o),
        boolean(w, "useorgfilename", false, o, WizardNamingGroup),
        boolean(w, "usenewfilename", true, o, WizardNamingGroup),
        text(w, "newfilename", QStringLiteral("%DATEI%_prot"), o),
        boolean(w, "useorgformat", false, o, WizardFormatGroup),
        boolean(w, "usejpgformat", true, o, WizardFormatGroup),
        boolean(w, "usegifformat", false, o, WizardFormatGroup),
        boolean(w, "usebmpformat", false, o, WizardFormatGroup),
        boolean(w, "usepngformat", false, o, WizardFormatGroup),
        boolean(w, "usetifformat", false, o, WizardFormatGroup),
        boolean(w, "usewebpformat", false, o, WizardFormatGroup),
        boolean(w, "useavifformat", false, o, WizardFormatGroup),
        boolean(w, "createthumbnails", false, o),
        boolean(w, "useexifdata", true, o),
        boolean(w, "removegps", false, o),
        // The log's count line counts the files written and names those that failed or a
        // cancel skipped, instead of counting every file taken up.
        boolean(w, "countwritten", true, o),
    };
}

} // namespace

const char* extraOutputSection(int n) {
    static const char* const names[ExtraOutputCount] = {
        "Output 1 Section", "Output 2 Section", "Output 3 Section",
        "Output 4 Section", "Output 5 Section", "Output 6 Section",
        "Output 7 Section", "Output 8 Section", "Output 9 Section"};
    if (n < 1 || n > ExtraOutputCount)
        throw std::logic_error("no output section " + std::to_string(n));
    return names[n - 1];
}

// The static is initialised once, on the first call, and is constant from then on, so references
// and pointers to its entries stay valid while the program runs. The folder defaults are fixed at
// that moment too: a home folder that changes later has no effect on them.
const std::vector<SettingKey>& settingsTable() {
    static const std::vector<SettingKey> table = makeSettingsTable();
    return table;
}

const std::vector<SettingKey>& wizardTable() {
    static const std::vector<SettingKey> table = makeWizardTable();
    return table;
}

const std::vector<const SettingKey*>& settingsReadOrder() {
    static const std::vector<const SettingKey*> order = [] {
        // Reading order matters where setting a control runs its handler: the
        // enabling of dependent controls follows the switches read before them.
        const char* names[] = {
            "savesettings", "showhints", "saveas", "saveasorg", "saveformat", "useorgfilename",
            "useuserprefix", "newprotectedname", "autosavepic", "useoutputpath", "outputpath",
            "watermarkpicpath",
            //
            "usetransparentcolor", "transparentcolor", "transparentcolorV", "adjustwatermarkSize",
            "stretchfilter", "adjustwatermarkSizeProp",
            //
            "jpegcomression", "jpeggrayscale", "usealphakey", "graphicpath",
            "createthumbnails.single", "mrumax.pic", "mrumax.conf", "lfdnr", "pngfilter",
            "usejpegcomment", "preserveiptc", "removegps", "createframe", "frameborder",
            "framecolor", "thumb.width", "thumb.height", "thumb.prefix", "showtext", "showpic",
            //
            "text", "jpegcomment",
            //
            "font.name", "font.color", "font.size", "font.style.bold", "font.style.underline",
            "font.style.italic", "font.style.strikeout",
            //
            "textleft.top", "textmiddle.top", "textleft.middle", "textleft.bottom",
            "textmiddle.bottom", "textright.top", "textright.middle", "textright.bottom",
            "text.center", "text.tile", "texttop.add", "textbottom.add", "textright.add",
            "textleft.add", "texttransparency",
            //
            "picfile.name", "picleft.top", "picleft.middle", "picleft.bottom", "picright.top",
            "picright.middle", "picright.bottom", "picmiddle.bottom", "picmiddle.top", "pic.center",
            "pic.tile", "pictop.add", "picbottom.add", "picright.add", "picleft.add",
            "pictransparency",
            //
            "text.relativesize", "text.sizepermille", "text.sizemin", "text.sizemax",
            "text.relativemargins", "text.outline", "text.outlinewidth", "text.outlinecolor",
            "text.shadow", "text.shadowoffset", "text.shadowsoftness", "text.shadowcolor",
            "text.shadowopacity", "text.angle", "text.diagonal", "text.diagonalshare",
            "text.tilegapx", "text.tilegapy", "text.tilegaprelative", "text.tilestagger",
            "pic.usealpha", "pic.relativesize", "pic.sizepermille", "pic.relativemargins",
            "pic.angle", "pic.tilegapx", "pic.tilegapy", "pic.tilegaprelative", "pic.tilestagger",
            //
            "jpeg.lossless", "jpeg.lossless.extendtables", "jpeg.lossless.maketables",
            "jpeg.lossless.turn", "webplossless", "mark.invisible", "mark.id", "mark.strength",
            "mark.log",
            //
            "loadlastconfig", "keepinside",
            //
            "resize.mode", "resize.size", "resize.boxwidth", "resize.boxheight", "resize.enlarge",
            "resize.filter", "sharpen.amount", "sharpen.radius", "sharpen.threshold",
            //
            "rights.write", "rights.creator", "rights.copyright", "rights.credit",
            "rights.usageterms", "rights.webstatement", "rights.licensorurl", "rights.email",
            "rights.datamining", "rights.otherconstraints", "rights.keepsource", "metadata.policy",
            "metadata.completeexif", "maxmegapixels"};
        std::vector<const SettingKey*> keys;
        for (const char* name : names)
            keys.push_back(&setting(name));
        return keys;
    }();
    return order;
}

// Searches one entry after the other, the main table before the wizard's. Section and key must
// both match, because names such as "top" occur in several sections. Letter case is ignored, as
// IniFile does, so two keys of one section must differ in more than case. An unknown name gives
// nullptr.
const SettingKey* findSetting(const QString& section, const QString& key) {
    for (const auto* table : {&settingsTable(), &wizardTable()}) {
        for (const SettingKey& k : *table) {
            if (section.compare(QLatin1String(k.section), Qt::CaseInsensitive) == 0 &&
                key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
                return &k;
        }
    }
    return nullptr;
}

// For names written in the code, where an unknown one is a programming mistake; it throws instead
// of returning a null pointer. Use findSetting() when a name may be missing.
const SettingKey& setting(const char* section, const char* key) {
    const SettingKey* k = findSetting(QLatin1String(section), QLatin1String(key));
    if (!k)
        throw std::logic_error(std::string("unknown setting ") + section + "/" + key);
    return *k;
}

const SettingKey& setting(const char* key) {
    return setting(SettingsSection, key);
}

// This and the three readers below take keys of section "Settings" only and throw for an unknown
// name. The result is converted by QVariant, not checked against the key's type:
// integer("thumb.width") gives 150 for the stored text "150", and 0 for a text that is no number.
bool WatermarkSettings::boolean(const char* key) const {
    return value(setting(key)).toBool();
}
int WatermarkSettings::integer(const char* key) const {
    return value(setting(key)).toInt();
}
QString WatermarkSettings::text(const char* key) const {
    return value(setting(key)).toString();
}
QStringList WatermarkSettings::lines(const char* key) const {
    return value(setting(key)).toStringList();
}

// Both bounds are allowed values. The minimum must not be greater than the maximum.
int clampToRange(int value, int minimum, int maximum) {
    return value < minimum ? minimum : value > maximum ? maximum : value;
}

// Text that is no decimal integer, or one too large for an int, counts as 0 before the clamp. With
// 3 to 250, "abc" therefore gives 3, while "300" gives 250.
int spinValueFromText(const QString& text, int minimum, int maximum) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return clampToRange(ok ? v : 0, minimum, maximum);
}

// The counterpart of readValue() in SettingsFile.cpp: what one writes the other must be able to
// read, so a change of format has to be made in both. The list {"a", "b"} becomes
// "a*lbreak*b*lbreak*".
QString settingText(const SettingKey& key, const QVariant& value) {
    switch (key.type) {
    case SettingType::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case SettingType::Integer:
    case SettingType::Colour:
        return QString::number(value.toInt());
    case SettingType::Text:
        return value.toString();
    case SettingType::Lines:
        return JoinLines(value.toStringList());
    }
    return {};
}

// The values are laid out as indexOf() counts them, the main table first and the wizard's after
// it; changing the order in one place only would mix up the values. Defaults are copied as they
// stand, without setValue(), so each must already have the right type and lie in its range.
MemorySettings::MemorySettings() {
    for (const auto* table : {&settingsTable(), &wizardTable()}) {
        for (const SettingKey& k : *table)
            m_values.push_back(k.defaultValue);
    }
}

// A key that is an entry of a table is found by its address alone, without comparing names. The
// third entry of the wizard table, for example, gets s.size() + 2.
int MemorySettings::indexOf(const SettingKey& key) const {
    const auto& s = settingsTable();
    const auto& w = wizardTable();
    if (&key >= s.data() && &key < s.data() + s.size())
        return int(&key - s.data());
    if (&key >= w.data() && &key < w.data() + w.size())
        return int(s.size() + (&key - w.data()));
    // A key built elsewhere: look it up by name.
    const SettingKey* k = findSetting(QLatin1String(key.section), QLatin1String(key.key));
    if (!k)
        throw std::logic_error(std::string("unknown setting ") + key.key);
    // Goes one level deep at most, since findSetting() returns an entry of one of the two tables
    // and that is caught by the address checks above.
    return indexOf(*k);
}

QVariant MemorySettings::value(const SettingKey& key) const {
    return m_values[indexOf(key)];
}

// Each branch converts to the key's own type before storing, so value() gives back a bool, an int,
// a string or a list of strings whatever kind of QVariant came in.
void MemorySettings::setValue(const SettingKey& key, const QVariant& value) {
    const int i = indexOf(key);
    switch (key.type) {
    case SettingType::Boolean: {
        const bool on = value.toBool();
        if (key.radioGroup == NoGroup) {
            m_values[i] = on;
            break;
        }
        // A radio button cannot be switched off by itself: one of its group stays on.
        if (!on)
            break;
        // The loop clears the whole group, the key itself included, so the key must be set after
        // it. Switching "useuserprefix" on first turns it and "useorgfilename" off, then turns
        // "useuserprefix" on.
        for (const auto* table : {&settingsTable(), &wizardTable()}) {
            for (const SettingKey& k : *table) {
                if (k.radioGroup == key.radioGroup)
                    m_values[indexOf(k)] = false;
            }
        }
        m_values[i] = true;
        break;
    }
    case SettingType::Integer:
    case SettingType::Colour: {
        // A value that does not convert gives 0, which the range may still raise:
        // "jpegcomression", with 1 to 100, then stores 1.
        int v = value.toInt();
        // Only a string takes this way. A margin set as a number by a caller goes through the
        // plain clamp below, with the same limits.
        if (key.readAsText && value.typeId() == QMetaType::QString)
            v = spinValueFromText(value.toString(), key.minimum, key.maximum);
        else if (key.hasRange())
            v = clampToRange(v, key.minimum, key.maximum);
        m_values[i] = v;
        break;
    }
    case SettingType::Text:
        // In the tables "frameborder" is the text key with limits. Its value stays a string, but
        // one that holds a number within them; other texts are stored unchanged.
        if (key.hasRange())
            m_values[i] =
                QString::number(spinValueFromText(value.toString(), key.minimum, key.maximum));
        else
            m_values[i] = value.toString();
        break;
    case SettingType::Lines:
        // The list is stored without markers; readValue() has already split it and settingText()
        // joins it again.
        m_values[i] = value.toStringList();
        break;
    }
}

RunningNumber::RunningNumber(WatermarkSettings& settings)
    : m_settings(settings), m_value(settings.integer("lfdnr")) {}

RunningNumber::~RunningNumber() {
    try {
        m_settings.setValue(setting("lfdnr"), m_value);
    } catch (...) {
        // A destructor must not throw; the settings keep the number they had.
    }
}

} // namespace tessarin
