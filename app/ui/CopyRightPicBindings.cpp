// The keys of the settings file that the main window's controls hold, and the keys of
// the other windows, passed on to them.

#include "app/ui/CopyRightPicMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/ui/UpDown.h"
#include "settings/ui/WindowGeometry.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;

// Main-window settings keys are tied to live controls and members through getter and setter pairs
// in m_bindings, while keys of other windows are passed on to them. TForm1::value and
// TForm1::setValue first ask ownerOf: a null answer means the key belongs here and goes to
// m_bindings, anything else is the object that answers for it. createBindings needs the controls
// to exist already, because it looks them up and stores their pointers in the lambdas. Its last
// step writes defaults through the finished bindings, so settings from a file have to be applied
// after it, or they are overwritten.
void TForm1::createBindings() {
    // These helpers find a control by class and exact object name. A renamed control, or one of
    // another class, gives a null pointer instead of a compile error, so names here and where the
    // controls are made must change together.
    auto check = [this](const char* name) { return findChild<QCheckBox*>(QLatin1String(name)); };
    auto radio = [this](const char* name) { return findChild<QRadioButton*>(QLatin1String(name)); };
    auto button = [this](const char* name) { return findChild<QToolButton*>(QLatin1String(name)); };
    auto spin = [this](const char* name) { return findChild<UpDown*>(QLatin1String(name)); };

    // Window section of the main window.
    for (const char* key : {"top", "left", "mainwidth", "mainheight"}) {
        // Both lambdas keep this address, so the entry that setting() refers to must outlive the
        // bindings. Capturing k by value gives each of the four keys its own entry after the loop
        // has moved on.
        const SettingKey* k = &setting(MainWindowSection, key);
        // One pair of functions serves all four numbers; the captured entry tells them whether the
        // top, the left, the width or the height is meant.
        m_bindings.bind(MainWindowSection, key,
                        {[this, k] { return windowGeometryValue(this, *k); },
                         [this, k](const QVariant& v) { applyWindowGeometryValue(this, *k, v); }});
    }
    m_bindings.bind(MainWindowSection, "showsettings",
                    {[this] { return QVariant(m_einstellungen1->isChecked()); },
                     [this](const QVariant& v) { m_einstellungen1->setChecked(v.toBool()); }});
    // Two controls show this state. Reading asks m_livePreview1 alone, so writing has to set both,
    // or the button could show something other than what gets stored.
    m_bindings.bind(MainWindowSection, "livepreview",
                    {[this] { return QVariant(m_livePreview1->isChecked()); },
                     [this](const QVariant& v) {
                         m_livePreview1->setChecked(v.toBool());
                         m_liveButton->setChecked(v.toBool());
                     }});

    // Section "Settings".
    m_bindings.bindCheck("alwaysontop", m_stayOnTop);
    m_bindings.bindCheck("savesettings", m_saveProgSettings);
    m_bindings.bindCheck("loadlastconfig", m_loadLastConfig);
    m_bindings.bindCheck("showhints", m_showHints);
    // Each of these radio buttons has a key of its own, unlike adjustwatermarkSizeProp below,
    // where one key stands for a pair.
    m_bindings.bindRadio("saveas", radio("saveAs"));
    m_bindings.bindRadio("saveasorg", radio("saveAsOrg"));
    m_bindings.bindChoice("saveformat", m_outputformat);
    m_bindings.bindRadio("useorgfilename", radio("useOrgFilename"));
    m_bindings.bindRadio("useuserprefix", m_setPrefix);
    m_bindings.bindField("newprotectedname", m_userPrefix);
    m_bindings.bindCheck("autosavepic", check("autosave"));
    m_bindings.bindCheck("useoutputpath", m_useOutputPath);
    // Writing goes through showOutputPath, but reading takes the text of m_outputPath. Whatever
    // that method leaves in the control is therefore what a later read returns.
    m_bindings.bind(SettingsSection, "outputpath",
                    {[this] { return QVariant(m_outputPath->text()); },
                     [this](const QVariant& v) { showOutputPath(v.toString()); }});
    // The setter only remembers the path; no picture is loaded at this point.
    m_bindings.bind(SettingsSection, "watermarkpicpath",
                    {[this] { return QVariant(m_watermarkPicPath); },
                     [this](const QVariant& v) { m_watermarkPicPath = v.toString(); }});
    m_bindings.bindCheck("usetransparentcolor", check("useTransparentColor"));
    // Text that is no number turns into 0 in toInt, so such a value arrives as colour 0 and not as
    // an error. The same holds for the other toInt setters here.
    m_bindings.bind(SettingsSection, "transparentcolor",
                    {[this] { return QVariant(m_transparentColor); },
                     [this](const QVariant& v) { setTransparentColour(v.toInt()); }});
    m_bindings.bind(SettingsSection, "transparentcolorV",
                    {[this] { return QVariant(m_transparentColorV); },
                     [this](const QVariant& v) { m_transparentColorV = v.toInt(); }});
    m_bindings.bindCheck("adjustwatermarkSize", check("adjustWatermarkSize"));
    {
        // Both buttons are looked up once and captured, and both must exist because the lambdas
        // use them unchecked. The setter checks the wanted button and leaves it to the group to
        // release the other: for false it checks NotProportionalWatermark, after which the getter
        // finds proportionalWatermark off and returns false. Unchecking the active button instead
        // would not work, since Qt keeps one button of an exclusive group checked.
        QRadioButton* proportional = radio("proportionalWatermark");
        QRadioButton* same = radio("NotProportionalWatermark");
        // One key for the pair: off selects "gleiche Größe".
        m_bindings.bind(SettingsSection, "adjustwatermarkSizeProp",
                        {[proportional] { return QVariant(proportional->isChecked()); },
                         [proportional, same](const QVariant& v) {
                             (v.toBool() ? proportional : same)->setChecked(true);
                         }});
    }
    m_bindings.bindChoice("stretchfilter", m_stretchfilter);
    m_bindings.bind(SettingsSection, "lfdnr",
                    {[this] { return QVariant(m_lfdnr); },
                     // The field always shows the number, also after an insert advanced it.
                     [this](const QVariant& v) { setRunningNumber(v.toInt()); }});
    m_bindings.bindCheck("createframe", check("doCreateFrame"));
    m_bindings.bindField("frameborder", m_frameWidth);
    // The colour is read from the data of the selected entry, not from its text or a member. With
    // no entry selected, currentData gives an invalid QVariant.
    m_bindings.bind(SettingsSection, "framecolor",
                    {[this] { return m_frameColor->currentData(); },
                     [this](const QVariant& v) { setFrameColour(v.toInt()); }});
    m_bindings.bindChoice("pngfilter", m_pngFilter);
    m_bindings.bindMemo("jpegcomment", findChild<QPlainTextEdit*>(QStringLiteral("JPEGText")));
    m_bindings.bindCheck("usejpegcomment", check("useJPEGComment"));
    m_bindings.bindCheck("preserveiptc", check("preserveIPTC"));
    m_bindings.bindCheck("removegps", check("removeGPS"));
    m_bindings.bindCheck("webplossless", check("webpLossless"));
    m_bindings.bindCheck("rights.write", check("rightsWrite"));
    // Only the first entry spells out std::pair; the element type is deduced from it and the
    // remaining braces follow. The left text is the key in the file, the right one the object name
    // of the line edit.
    for (const auto& [key, name] : {std::pair{"rights.creator", "rightsCreator"},
                                    {"rights.copyright", "rightsCopyright"},
                                    {"rights.credit", "rightsCredit"},
                                    {"rights.usageterms", "rightsUsageTerms"},
                                    {"rights.webstatement", "rightsWebStatement"},
                                    {"rights.licensorurl", "rightsLicensorUrl"},
                                    {"rights.email", "rightsEmail"},
                                    {"rights.otherconstraints", "rightsOtherConstraints"}})
        m_bindings.bindField(key, findChild<QLineEdit*>(QLatin1String(name)));
    m_bindings.bindChoice("rights.datamining",
                          findChild<QComboBox*>(QStringLiteral("rightsDataMining")));
    m_bindings.bindCheck("rights.keepsource", check("rightsKeepSource"));
    m_bindings.bindChoice("metadata.policy",
                          findChild<QComboBox*>(QStringLiteral("metadataPolicy")));
    m_bindings.bindCheck("metadata.completeexif", check("metadataCompleteExif"));
    m_bindings.bindSpin("maxmegapixels", findChild<QSpinBox*>(QStringLiteral("maxMegapixels")));
    m_bindings.bindCheck("usealphakey", check("transparent"));
    m_bindings.bind(SettingsSection, "graphicpath",
                    {[this] { return QVariant(m_lastPictureFolder); },
                     [this](const QVariant& v) { m_lastPictureFolder = v.toString(); }});
    m_bindings.bindCheck("createthumbnails.single", check("createThumbnails"));
    m_bindings.bindChoice("mrumax.pic", m_mrumaxPic);
    m_bindings.bindChoice("mrumax.conf", m_mrumaxConf);
    m_bindings.bindCheck("showtext", check("ShowText"));
    m_bindings.bindCheck("showpic", check("ShowPic"));
    m_bindings.bindMemo("text", m_copyRight);

    // Family and size appear in the font label, so their setters refresh it; the setters for
    // colour and style change only the members.
    m_bindings.bind(SettingsSection, "font.name",
                    {[this] { return QVariant(m_textFont.family()); },
                     [this](const QVariant& v) {
                         m_textFont.setFamily(v.toString());
                         updateFontLabel();
                     }});
    m_bindings.bind(SettingsSection, "font.color",
                    {[this] { return QVariant(m_fontColor); },
                     [this](const QVariant& v) { m_fontColor = v.toInt(); }});
    // The size is kept in m_fontSize, apart from m_textFont. This setter does not write it into
    // the font object, so code that needs the complete font has to combine the two.
    m_bindings.bind(SettingsSection, "font.size",
                    {[this] { return QVariant(m_fontSize); },
                     [this](const QVariant& v) {
                         m_fontSize = v.toInt();
                         updateFontLabel();
                     }});
    // Pointers to the getter and setter of one QFont attribute, so that a single pair of lambdas
    // can serve all four style keys.
    struct Style {
        const char* key;
        bool (QFont::*get)() const;
        void (QFont::*set)(bool);
    };
    for (const Style& s :
         {Style{"font.style.bold", &QFont::bold, &QFont::setBold},
          Style{"font.style.underline", &QFont::underline, &QFont::setUnderline},
          Style{"font.style.italic", &QFont::italic, &QFont::setItalic},
          Style{"font.style.strikeout", &QFont::strikeOut, &QFont::setStrikeOut}}) {
        // s is captured by copy because the list it comes from ends with the loop. For
        // "font.style.bold" the getter amounts to m_textFont.bold() and the setter to
        // m_textFont.setBold(v). The inner parentheses are required, as a call binds more tightly
        // than the .* operator.
        m_bindings.bind(SettingsSection, s.key,
                        {[this, s] { return QVariant((m_textFont.*s.get)()); },
                         [this, s](const QVariant& v) { (m_textFont.*s.set)(v.toBool()); }});
    }

    // Key on the left, object name of the button on the right. The uneven capitals, as in
    // "TextrightTop" here and "PicrightMiddle" below, are part of the names: evening them out in
    // the table alone would make the lookup return null.
    static const char* const textAnchors[][2] = {
        {"textleft.top", "TextLeftTop"},           {"textmiddle.top", "TextMiddleTop"},
        {"textright.top", "TextrightTop"},         {"textleft.middle", "TextLeftMiddle"},
        {"textright.middle", "TextRightMiddle"},   {"textleft.bottom", "TextLeftBottom"},
        {"textmiddle.bottom", "TextMiddleBottom"}, {"textright.bottom", "TextRightBottom"},
        {"text.center", "TextCentered"},
    };
    static const char* const picAnchors[][2] = {
        {"picleft.top", "PicLeftTop"},           {"picleft.middle", "PicLeftMiddle"},
        {"picleft.bottom", "PicLeftBottom"},     {"picright.top", "PicRightTop"},
        {"picright.middle", "PicrightMiddle"},   {"picright.bottom", "PicRightBottom"},
        {"picmiddle.bottom", "PicMiddleBottom"}, {"picmiddle.top", "PicMiddleTop"},
        {"pic.center", "PicCentered"},
    };
    // Every position has its own on/off key, nine for the text and nine for the picture, rather
    // than one key naming the chosen position.
    for (const auto& a : textAnchors)
        m_bindings.bindToggle(a[0], button(a[1]));
    for (const auto& a : picAnchors)
        m_bindings.bindToggle(a[0], button(a[1]));
    m_bindings.bindCheck("text.tile", check("TextTile"));
    m_bindings.bindCheck("pic.tile", check("PicTile"));
    static const char* const margins[][2] = {
        {"texttop.add", "TxtTop"},     {"textbottom.add", "TxtBottom"},
        {"textright.add", "TxtRight"}, {"textleft.add", "TxtLeft"},
        {"pictop.add", "PicTop"},      {"picbottom.add", "PicBottom"},
        {"picright.add", "PicRight"},  {"picleft.add", "PicLeft"},
    };
    // These names are looked up as UpDown controls; a plain QSpinBox of the same name would not be
    // found. The spin boxes of the style page use the separate spinBox helper for that reason.
    for (const auto& m : margins)
        m_bindings.bindMargin(m[0], spin(m[1]));
    m_bindings.bindSlider("texttransparency", m_textTransparenz);
    m_bindings.bindSlider("pictransparency", m_picTransparenz);
    m_bindings.bind(SettingsSection, "picfile.name",
                    {[this] { return QVariant(m_picFileName); },
                     [this](const QVariant& v) { m_picFileName = v.toString(); }});

    // The style page.
    auto spinBox = [this](const char* name) { return findChild<QSpinBox*>(QLatin1String(name)); };
    m_bindings.bindCheck("text.relativesize", m_textRelativeSize);
    m_bindings.bindPerMille("text.sizepermille", m_textSizePercent);
    m_bindings.bindSpin("text.sizemin", m_textSizeMin);
    m_bindings.bindSpin("text.sizemax", m_textSizeMax);
    m_bindings.bindCheck("text.relativemargins", check("TextRelativeMargins"));
    m_bindings.bindCheck("text.outline", m_textOutline);
    m_bindings.bindSpin("text.outlinewidth", m_textOutlineWidth);
    m_bindings.bindCheck("text.shadow", m_textShadow);
    m_bindings.bindSpin("text.shadowoffset", m_textShadowOffset);
    m_bindings.bindSpin("text.shadowsoftness", m_textShadowSoftness);
    m_bindings.bindSlider("text.shadowopacity", m_textShadowOpacity);
    for (auto [key, colourButton] : {std::pair{"text.outlinecolor", m_textOutlineColor},
                                     std::pair{"text.shadowcolor", m_textShadowColor}}) {
        // A copy to capture: a structured binding cannot be captured by every compiler.
        QToolButton* button = colourButton;
        // The colour lives on the button itself, so the lambdas need the button and not the
        // window. Inside this loop the name button means that pointer and hides the lookup helper
        // declared at the top.
        m_bindings.bind(SettingsSection, key,
                        {[button] { return QVariant(buttonColour(button)); },
                         [button](const QVariant& v) { setButtonColour(button, v.toInt()); }});
    }
    m_bindings.bindSpin("text.angle", m_textAngle);
    m_bindings.bindCheck("text.diagonal", m_textDiagonal);
    m_bindings.bindSpin("text.diagonalshare", m_textDiagonalShare);
    m_bindings.bindSpin("text.tilegapx", m_textTileGapX);
    m_bindings.bindSpin("text.tilegapy", m_textTileGapY);
    m_bindings.bindCheck("text.tilestagger", check("TextTileStagger"));
    m_bindings.bindCheck("pic.usealpha", check("PicUseAlpha"));
    m_bindings.bindCheck("pic.relativesize", m_picRelativeSize);
    m_bindings.bindPerMille("pic.sizepermille", m_picSizePercent);
    m_bindings.bindCheck("pic.relativemargins", check("PicRelativeMargins"));
    m_bindings.bindSpin("pic.angle", spinBox("PicAngle"));
    m_bindings.bindCheck("keepinside", check("KeepInside"));
    m_bindings.bindSpin("pic.tilegapx", m_picTileGapX);
    m_bindings.bindSpin("pic.tilegapy", m_picTileGapY);
    m_bindings.bindCheck("pic.tilestagger", check("PicTileStagger"));
    m_bindings.bindCheck("jpeg.lossless", check("JpegLossless"));
    m_bindings.bindCheck("jpeg.lossless.extendtables", check("JpegLosslessTables"));
    m_bindings.bindCheck("jpeg.lossless.maketables", check("JpegLosslessMakeTables"));
    m_bindings.bindCheck("jpeg.lossless.turn", check("JpegLosslessTurn"));
    m_bindings.bindCheck("mark.invisible", check("markInvisible"));
    m_bindings.bindField("mark.id", findChild<QLineEdit*>(QStringLiteral("markId")));
    m_bindings.bindSpin("mark.strength", spinBox("markStrength"));
    m_bindings.bindField("mark.log", findChild<QLineEdit*>(QStringLiteral("markLog")));
    bindOutputSizeKeys();
    // The unit of the gaps: "Pixel" or "%" of the shorter side.
    for (auto [key, unitBox] : {std::pair{"text.tilegaprelative", m_textTileGapUnit},
                                std::pair{"pic.tilegaprelative", m_picTileGapUnit}}) {
        // A plain copy for the lambdas, for the same reason as with the colour buttons above.
        QComboBox* unit = unitBox;
        // The position in the list carries the meaning: index 1 is "%" and reads as true, while
        // any other index, even -1 for no selection, reads as false. Reordering the entries would
        // swap the meaning of stored files.
        m_bindings.bind(SettingsSection, key,
                        {[unit] { return QVariant(unit->currentIndex() == 1); },
                         [unit](const QVariant& v) { unit->setCurrentIndex(v.toBool() ? 1 : 0); }});
    }
    // The style page's controls start with the defaults of their keys.
    for (const char* key : {"text.relativesize",
                            "text.sizepermille",
                            "text.sizemin",
                            "text.sizemax",
                            "text.relativemargins",
                            "text.outline",
                            "text.outlinewidth",
                            "text.outlinecolor",
                            "text.shadow",
                            "text.shadowoffset",
                            "text.shadowsoftness",
                            "text.shadowcolor",
                            "text.shadowopacity",
                            "text.angle",
                            "text.diagonal",
                            "text.diagonalshare",
                            "text.tilegapx",
                            "text.tilegapy",
                            "text.tilegaprelative",
                            "text.tilestagger",
                            "pic.usealpha",
                            "pic.relativesize",
                            "pic.sizepermille",
                            "pic.relativemargins",
                            "pic.angle",
                            "pic.tilegapx",
                            "pic.tilegapy",
                            "pic.tilegaprelative",
                            "pic.tilestagger"}) {
        // Each key listed must have been bound above, since the value goes straight to m_bindings
        // without asking ownerOf. A new style key that should start with its default needs a
        // binding and an entry in this list. Keys such as keepinside, jpeg.lossless and mark.id
        // are bound nearby but not listed, so this loop leaves their controls alone.
        const SettingKey& k = setting(key);
        m_bindings.setValue(k, k.defaultValue);
    }
}

WatermarkSettings* TForm1::ownerOf(const SettingKey& key) const {
    WatermarkSettings* window = nullptr;
    // There is no default case: an owner without a case of its own leaves window null and ends up
    // in m_detached, so a new SettingOwner needs a case here to reach its window.
    switch (key.owner) {
    case SettingOwner::MainWindow:
        // Returns at once instead of breaking, because a null window after the switch means a
        // missing window and would be replaced by m_detached.
        return nullptr;
    case SettingOwner::PreviewWindow:
        window = m_windows.preview;
        break;
    case SettingOwner::VerifyWindow:
        window = m_windows.verify;
        break;
    case SettingOwner::MetainfoWindow:
        window = m_windows.metaInfo;
        break;
    case SettingOwner::HistogrammWindow:
        window = m_windows.histogram;
        break;
    case SettingOwner::JpegDialog:
        window = m_windows.jpeg;
        break;
    case SettingOwner::ThumbnailDialog:
        window = m_windows.thumbnails;
        break;
    case SettingOwner::Wizard:
        window = m_windows.wizard;
        break;
    }
    // The method is const, but setValue needs a writable object, hence the cast. All missing
    // windows share this one store, and nothing here hands its values over to a window that is set
    // later.
    return window ? window : const_cast<MemorySettings*>(&m_detached);
}

// Although const, reading can move windows on screen: any key of the four windows named below
// triggers the placing, not just a position key. Keys of the two dialogs and the wizard skip it.
QVariant TForm1::value(const SettingKey& key) const {
    if (WatermarkSettings* owner = ownerOf(key)) {
        // A window still waiting for its place beside this one gets it before its
        // position is read, so a configuration never stores the place over the pages.
        if (key.owner == SettingOwner::PreviewWindow || key.owner == SettingOwner::VerifyWindow ||
            key.owner == SettingOwner::MetainfoWindow ||
            key.owner == SettingOwner::HistogrammWindow)
            placeUnplacedWindows();
        return owner->value(key);
    }
    return m_bindings.value(key);
}

// Writing never triggers the placing that value() does. The early return keeps a key of another
// window out of m_bindings, which holds the main window's keys. Inside this method the parameter
// hides the method value().
void TForm1::setValue(const SettingKey& key, const QVariant& value) {
    if (WatermarkSettings* owner = ownerOf(key)) {
        owner->setValue(key, value);
        return;
    }
    m_bindings.setValue(key, value);
}
