// The six settings pages of the main window and their controls. What the controls
// do when used is in SettingsPages.cpp, which keys of the settings file they hold in
// CopyRightPicBindings.cpp.

#include "app/ui/CopyRightPicMain.h"

#include <iterator>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/AboutDialog.h"
#include "app/ui/Help.h"
#include "app/ui/PageControl.h"
#include "app/ui/PaintedIcons.h"
#include "app/ui/UpDown.h"
#include "core/ColourValues.h"
#include "viewing/ui/MyImage.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;

namespace {

constexpr int MarginMaximum = 1000;
constexpr int AnchorButtonSize = 20;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

template <class W> W* named(W* widget, const char* name, const char* hint = nullptr) {
    widget->setObjectName(QLatin1String(name));
    if (hint)
        widget->setToolTip(u(hint));
    return widget;
}

// The standard colours of the frame colour choice, as colour values (red in the low byte).
struct NamedColour {
    const char* name;
    int value;
};
const NamedColour FrameColours[] = {
    {"Schwarz", 0x000000},  {"Kastanienbraun", 0x000080}, {"Grün", 0x008000},
    {"Olivgrün", 0x008080}, {"Marineblau", 0x800000},     {"Violett", 0x800080},
    {"Petrol", 0x808000},   {"Grau", 0x808080},           {"Silber", 0xC0C0C0},
    {"Rot", 0x0000FF},      {"Hellgrün", 0x00FF00},       {"Gelb", 0x00FFFF},
    {"Blau", 0xFF0000},     {"Fuchsia", 0xFF00FF},        {"Türkis", 0xFFFF00},
    {"Weiß", 0xFFFFFF},
};
constexpr int CustomColourIndex = int(std::size(FrameColours));

QLabel* label(const char* text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(u(text));
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QVBoxLayout* compactColumn(QWidget* parent, int margin = 4) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(2);
    return layout;
}

} // namespace

void TForm1::createPages() {
    auto* pages = new PageControl(this);
    m_pages = named(pages, "PageControl1");
    setHelpContext(m_pages, 2);
    pages->setTabWidth(m_metrics.tabWidth);

    struct Page {
        QWidget* widget;
        const char* name;
        const char* caption;
        const char* hint;
        int help;
    };
    const Page list[] = {
        {createGeneralPage(), "TabSheet1", "Allg&em.", nullptr, 4},
        {createTextPage(), "TabSheet2", "&Text", "Einstellungen für Textwasserzeichen", 11},
        {createGraphicPage(), "TabSheet3", "Gra&fik",
         "Eigenschaften des Grafikwasserzeichens, Position und Transparenz", 12},
        {createExtraPage(), "TabSheet4", "E&xtra", nullptr, 65},
        {createOutputPage(), "TabSheet5", "Ausga&be", nullptr, 65},
        {createProgramPage(), "TabSheet6", "&Programm", "Programmeinstellungen", 12},
    };
    for (const Page& page : list) {
        page.widget->setObjectName(QLatin1String(page.name));
        setHelpContext(page.widget, page.help);
        const int index = m_pages->addTab(page.widget, u(page.caption));
        if (page.hint)
            m_pages->setTabToolTip(index, u(page.hint));
    }
    setCentralWidget(m_pages);
    m_pages->setFixedHeight(m_metrics.pageHeight);
    // PageControl1Changing runs before a page change that the user starts.
    m_pages->installEventFilter(this);
    m_pages->tabBar()->installEventFilter(this);
}

QWidget* TForm1::createGeneralPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page, 8);

    auto* logo = named(new QLabel, "Image2");
    logo->setPixmap(productLogo());
    column->addWidget(logo);

    auto* product = named(new QLabel(u("Tessarin pro - sichtbare Wasserzeichen für Ihre Bilder\n"
                                       "vom Tessarin-Team")),
                          "Label1");
    QFont productFont = product->font();
    productFont.setBold(true);
    product->setFont(productFont);
    column->addWidget(product);
    column->addSpacing(6);

    auto link = [this](const char* name, const char* caption, const QString& text, const QUrl& url,
                       const char* hint) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(caption));
        auto* l = named(new QLabel(text), name, hint);
        l->setProperty("url", url);
        l->setCursor(Qt::PointingHandCursor);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        l->setPalette(palette);
        l->installEventFilter(this);
        m_links.append(l);
        row->addWidget(l);
        row->addStretch();
        return row;
    };
    column->addLayout(link("SRLabel1", "Homepage:", QString::fromLatin1(TAboutBox::HomepageUrl),
                           QUrl(QString::fromLatin1(TAboutBox::HomepageUrl)),
                           "Infos, Beispiele und die neueste Version von Tessarin"));
    column->addLayout(
        link("SRLabel2", "E-Mail:", QString::fromLatin1(TAboutBox::MailAddress),
             QUrl(QStringLiteral("mailto:") + QString::fromLatin1(TAboutBox::MailAddress)),
             "Fragen oder Probleme? Dann eine Email an uns"));
    column->addSpacing(6);

    auto* group = named(new QGroupBox, "GroupBox1");
    auto* groupColumn = compactColumn(group, 6);
    auto* showText = named(new QCheckBox(u("Textwasserzeichen verwenden")), "ShowText",
                           "Wasserzeicheneinstellungen für Text nutzen oder nicht");
    auto* showPic = named(new QCheckBox(u("Grafikwasserzeichen verwenden")), "ShowPic",
                          "Grafikwasserzeichen einblenden oder nicht");
    for (QCheckBox* box : {showText, showPic}) {
        setHelpContext(box, 10);
        box->setChecked(true);
        groupColumn->addWidget(box);
    }
    column->addWidget(group);
    column->addStretch();
    return page;
}

QGroupBox* TForm1::createAnchorGroup(const QString& hint, bool text) {
    static const char* const textNames[] = {
        "TextLeftTop",     "TextMiddleTop",  "TextrightTop",     "TextLeftMiddle", "TextCentered",
        "TextRightMiddle", "TextLeftBottom", "TextMiddleBottom", "TextRightBottom"};
    static const char* const picNames[] = {"PicLeftTop",    "PicMiddleTop",    "PicRightTop",
                                           "PicLeftMiddle", "PicCentered",     "PicrightMiddle",
                                           "PicLeftBottom", "PicMiddleBottom", "PicRightBottom"};
    const char* const anchorHint =
        text ? "klicken Sie hier, um die Textwasserzeichenposition zu aktivieren bzw. deaktivieren"
             : "klicken Sie hier, um die Grafikwasserzeichenposition zu aktivieren bzw. "
               "deaktivieren";

    auto* group = new QGroupBox(u("Position/Rand"));
    group->setObjectName(text ? QStringLiteral("TextPosition") : QStringLiteral("PicPosition"));
    group->setToolTip(hint);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(4, 2, 4, 4);
    row->setSpacing(6);

    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    for (int i = 0; i < 9; ++i) {
        auto* b = named(new QToolButton, text ? textNames[i] : picNames[i], anchorHint);
        b->setCheckable(true);
        b->setFixedSize(AnchorButtonSize, AnchorButtonSize);
        b->setIconSize(QSize(12, 12));
        // Only a click by the user redraws the marker; a state set from a file
        // waits for the redraw after the configuration load.
        connect(b, &QToolButton::clicked, this, [this, b] { TextLeftTopClick(b); });
        grid->addWidget(b, i / 3, i % 3);
        m_anchors.append(b);
    }
    row->addLayout(grid);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    auto* tile = named(new QCheckBox(u("Kacheln")), text ? "TextTile" : "PicTile");
    right->addWidget(tile);
    right->addWidget(createMarginFields(text));
    row->addLayout(right, 1);
    return group;
}

QWidget* TForm1::createMarginFields(bool text) {
    struct Margin {
        const char* caption;
        const char* textField;
        const char* textSpin;
        const char* picField;
        const char* picSpin;
    };
    static const Margin margins[] = {
        {"Rand oben", "TextaddTop", "TxtTop", "PicAddTop", "PicTop"},
        {"Rand unten", "TextaddBottom", "TxtBottom", "PicAddBottom", "PicBottom"},
        {"Rand rechts", "TextaddRight", "TxtRight", "PicAddRight", "PicRight"},
        {"Rand links", "TextaddLeft", "TxtLeft", "PicAddLeft", "PicLeft"},
    };
    const char* const hint = text ? "bestimmt den Randabstand für das Textwasserzeichen"
                                  : "bestimmt den Randabstand für das Grafikwasserzeichen";
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    for (int i = 0; i < 4; ++i) {
        const Margin& m = margins[i];
        auto* field = named(new QLineEdit, text ? m.textField : m.picField, hint);
        field->setFixedWidth(36);
        auto* spin =
            named(new UpDown(field, 0, MarginMaximum, box), text ? m.textSpin : m.picSpin, hint);
        m_spinOf.insert(field, spin);
        spin->setPosition(0);
        connect(field, &QLineEdit::textChanged, this, [this, field] { CheckValue(field); });
        grid->addWidget(label(m.caption, field), i, 0);
        grid->addWidget(field, i, 1);
        grid->addWidget(spin, i, 2);
    }
    grid->setColumnStretch(3, 1);
    return box;
}

QWidget* TForm1::createTextPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);

    auto* properties = named(new QGroupBox(u("Eigenschaften")), "GroupBox2");
    auto* grid = new QGridLayout(properties);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setSpacing(2);
    m_copyRight = named(new QPlainTextEdit, "CopyRight",
                        "Dieser Text wird als Wasserzeichen in das Bild eingeblendet");
    m_copyRight->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_copyRight->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_copyRight->setFixedHeight(48);
    auto* placeholders = named(new QToolButton, "SpeedButton3",
                               "klicken Sie, um alle möglichen Textabkürzungen zu sehen");
    placeholders->setIcon(paintedIcon(IconPicture::Placeholders));
    connect(placeholders, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    auto* fontButton = named(new QPushButton(u("Zeicheneigenschaften")), "SpeedButton1",
                             "Zeicheneingenschaften wie Font, Größe und Farbe");
    connect(fontButton, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
    m_fontLabel = named(new QLabel, "Label2", "aktuelle Zeicheneigenschaften");

    grid->addWidget(label("Text", m_copyRight), 0, 0, Qt::AlignTop);
    grid->addWidget(m_copyRight, 0, 1);
    grid->addWidget(placeholders, 0, 2, Qt::AlignTop);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontButton);
    fontRow->addWidget(m_fontLabel, 1);
    grid->addLayout(fontRow, 1, 1, 1, 2);
    column->addWidget(properties);

    column->addWidget(
        createAnchorGroup(u("bestimmt die Position des eingeblendeten Textes"), true));

    m_textTransparenzLabel = named(new QLabel, "TextTransparenzLabel");
    m_textTransparenz = named(new QSlider(Qt::Horizontal), "TextTransparenz",
                              "bestimmt die Transparenz des eingeblendeten Textwasserzeichens");
    m_textTransparenz->setRange(0, 255);
    m_textTransparenz->setValue(200);
    connect(m_textTransparenz, &QSlider::valueChanged, this, &TForm1::TextTransparenzChange);
    column->addWidget(m_textTransparenzLabel);
    column->addWidget(m_textTransparenz);
    column->addStretch();
    TextTransparenzChange();
    return page;
}

QWidget* TForm1::createGraphicPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);

    m_groupBox3 = named(new QGroupBox(u("Eigenschaften")), "GroupBox3");
    auto* row = new QHBoxLayout(m_groupBox3);
    row->setContentsMargins(4, 2, 4, 4);
    row->setSpacing(4);
    auto* left = new QVBoxLayout;
    left->setSpacing(1);
    m_transparent = named(new QCheckBox(u("transparenter Hintergrund")), "transparent",
                          "Grafikeinblendung mit oder ohne transparenten Hintergrund");
    left->addWidget(m_transparent);
    auto* colourRow = new QHBoxLayout;
    colourRow->setSpacing(2);
    m_useTransparentColor = named(new QCheckBox(u("Tranparenzfarbe wählen")), "useTransparentColor",
                                  "benutzerdefinierte Transparenzfarbe verwenden");
    colourRow->addWidget(m_useTransparentColor);
    m_transparentColorField =
        named(new QLineEdit, "Transparentcolor", "aktuelle benutzerdefinierte Transparenzfarbe");
    m_transparentColorField->setReadOnly(true);
    m_transparentColorField->setEnabled(false);
    m_transparentColorField->setFixedSize(22, 18);
    colourRow->addWidget(m_transparentColorField);
    m_sonde = named(new QToolButton, "sonde", "klicken Sie, um die Farbsonde zu nutzen");
    m_sonde->setCheckable(true);
    m_sonde->setIcon(paintedIcon(IconPicture::Probe));
    colourRow->addWidget(m_sonde);
    colourRow->addStretch();
    left->addLayout(colourRow);
    m_adjustWatermarkSize =
        named(new QCheckBox(u("Größe automatisch anpassen")), "adjustWatermarkSize",
              "aktiviert bzw. deaktiviert die automatische Größenanpassung");
    left->addWidget(m_adjustWatermarkSize);
    auto* sizeRow = new QHBoxLayout;
    m_proportionalWatermark = named(new QRadioButton(u("proportional")), "proportionalWatermark");
    m_notProportionalWatermark =
        named(new QRadioButton(u("gleiche Größe")), "NotProportionalWatermark");
    auto* sizeGroup = new QButtonGroup(this);
    sizeGroup->addButton(m_proportionalWatermark);
    sizeGroup->addButton(m_notProportionalWatermark);
    m_proportionalWatermark->setChecked(true);
    sizeRow->addWidget(m_proportionalWatermark);
    sizeRow->addWidget(m_notProportionalWatermark);
    sizeRow->addStretch();
    left->addLayout(sizeRow);
    auto* filterRow = new QHBoxLayout;
    m_stretchfilter = named(new QComboBox, "Stretchfilter");
    for (const char* entry :
         {"keiner", "schwach", "normal", "mittel", "stark", "sehr stark", "hart"})
        m_stretchfilter->addItem(u(entry));
    filterRow->addWidget(label("Vergrößerungsfilter", m_stretchfilter));
    filterRow->addWidget(m_stretchfilter);
    filterRow->addStretch();
    left->addLayout(filterRow);
    row->addLayout(left, 1);

    m_panel2 = named(new QFrame, "Panel2");
    m_panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel2->setFixedSize(84, 84);
    m_image1 =
        named(new TMyImage(m_panel2), "Image1", "Klicken Sie hier, um eine neue Datei auszuwählen");
    // The control is sized to the graphic's proportions, so stretching keeps them.
    m_image1->setStretch(true);
    m_image1->setMouseTracking(true);
    m_image1->installEventFilter(this);
    m_image1->picture().setBitmap(StartingGraphic());
    row->addWidget(m_panel2, 0, Qt::AlignTop);
    column->addWidget(m_groupBox3);

    connect(m_transparent, &QCheckBox::toggled, this, &TForm1::SetTransparenceAndSize);
    connect(m_useTransparentColor, &QCheckBox::toggled, this, &TForm1::SetTransparenceAndSize);
    connect(m_sonde, &QToolButton::toggled, this, &TForm1::sondeClick);
    connect(m_adjustWatermarkSize, &QCheckBox::toggled, this, &TForm1::adjustWatermarkSizeClick);
    connect(m_stretchfilter, &QComboBox::currentIndexChanged, this, &TForm1::StretchfilterChange);
    adjustWatermarkSizeClick();
    SetTransparenceAndSize();

    column->addWidget(
        createAnchorGroup(u("bestimmt die Position der eingeblendeten Grafik"), false));

    m_picTransparenzLabel = named(new QLabel, "PicTransparenzLabel");
    m_picTransparenz = named(new QSlider(Qt::Horizontal), "PicTransparenz",
                             "bestimmt die Transparenz des eingeblendeten Grafikwasserzeichens");
    m_picTransparenz->setRange(0, 255);
    m_picTransparenz->setValue(200);
    connect(m_picTransparenz, &QSlider::valueChanged, this, &TForm1::PicTransparenzChange);
    column->addWidget(m_picTransparenzLabel);
    column->addWidget(m_picTransparenz);
    column->addStretch();
    PicTransparenzChange();
    return page;
}

QWidget* TForm1::createExtraPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);
    auto* group = named(new QGroupBox(u("zusätzliche Optionen")), "GroupBox4",
                        "Zusätzliche Bildeinstellungen");
    auto* inner = compactColumn(group);
    column->addWidget(group);
    column->addStretch();

    inner->addWidget(
        named(new QCheckBox(u("Nicht sichtbare Informationen in JPEG-Dateien einfügen:")),
              "useJPEGComment", "aktiviert bzw. deaktiviert nicht sichtbare Bildinformation"));
    auto* comment = named(new QPlainTextEdit, "JPEGText",
                          "Dieser Text wird nicht sichtbar in die Bilddatei geschrieben");
    comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    comment->setLineWrapMode(QPlainTextEdit::NoWrap);
    comment->setFixedHeight(44);
    inner->addWidget(comment);

    auto* form = new QGridLayout;
    form->setSpacing(2);
    m_lfdnrLabel = named(new QLineEdit(u("0")), "LFDNRLabel", "aktuelle laufende Nummer");
    m_lfdnrLabel->installEventFilter(this);
    connect(m_lfdnrLabel, &QLineEdit::textChanged, this, &TForm1::LFDNRLabelChange);
    form->addWidget(label("aktuelle laufende Nummer", m_lfdnrLabel), 0, 0);
    form->addWidget(m_lfdnrLabel, 0, 1);

    m_pngFilter = named(new QComboBox, "PNGFilter", "bestimmt PNG-Filter");
    m_pngFilter->setEditable(true);
    m_pngFilter->setInsertPolicy(QComboBox::NoInsert);
    for (const char* entry : {"keiner", "Sub", "Up", "Average", "Paeth"})
        m_pngFilter->addItem(u(entry));
    m_pngFilter->setCurrentIndex(4);
    connect(m_pngFilter, &QComboBox::currentIndexChanged, this, &TForm1::PNGFilterChange);
    form->addWidget(label("PNG - Filter (W3C-Empfehlungen)", m_pngFilter), 1, 0);
    form->addWidget(m_pngFilter, 1, 1);
    inner->addLayout(form);

    auto* jpegButton = named(new QPushButton(u("JPEG - Einstellungen")), "ksoOfficeButton1",
                             "klicken Sie hier, um die JPG-Einstellungen zu ändern");
    connect(jpegButton, &QPushButton::clicked, this, &TForm1::ksoOfficeButton1Click);
    inner->addWidget(jpegButton, 0, Qt::AlignLeft);

    inner->addWidget(named(new QCheckBox(u("Rahmen erstellen")), "doCreateFrame",
                           "aktiviert bzw. deaktiviert die Erstellung eines Rahmens"));
    auto* frameRow = new QHBoxLayout;
    frameRow->setSpacing(2);
    m_frameWidth = named(new QLineEdit, "FrameWidth", "aktuelle Rahmenbreite in Pixel");
    m_frameWidth->setFixedWidth(36);
    m_upDown1 = named(new UpDown(m_frameWidth, 0, MarginMaximum, group), "UpDown1",
                      "aktuelle Rahmenbreite in Pixel");
    m_upDown1->setPosition(2);
    connect(m_frameWidth, &QLineEdit::textChanged, this, &TForm1::FrameWidthChange);
    m_frameColor = named(new QComboBox, "FrameColor", "aktuelle Rahmenfarbe");
    for (const NamedColour& c : FrameColours)
        m_frameColor->addItem(swatch(c.value), u(c.name), c.value);
    m_frameColor->addItem(swatch(0), u("Benutzerdefiniert..."), 0);
    connect(m_frameColor, &QComboBox::activated, this, [this](int index) {
        if (index != CustomColourIndex)
            return;
        const QColor c =
            QColorDialog::getColor(colourFromValue(m_frameColor->itemData(index).toInt()), this);
        if (c.isValid())
            setFrameColour(valueFromColour(c));
    });
    frameRow->addWidget(label("Breite:", m_frameWidth));
    frameRow->addWidget(m_frameWidth);
    frameRow->addWidget(m_upDown1);
    frameRow->addSpacing(8);
    frameRow->addWidget(label("Farbe:", m_frameColor));
    frameRow->addWidget(m_frameColor, 1);
    inner->addLayout(frameRow);
    return page;
}

QWidget* TForm1::createOutputPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);
    auto* group = named(new QGroupBox(u("Speicheroptionen für geschützte Datei")), "GroupBox5",
                        "In diesem Register werden die Ausgabeeinstellungen festgelegt");
    setHelpContext(group, 13);
    auto* inner = compactColumn(group);
    inner->setSpacing(1);
    column->addWidget(group);
    column->addStretch();

    auto help60 = [](QWidget* w) {
        setHelpContext(w, 60);
        return w;
    };

    inner->addWidget(
        help60(named(new QCheckBox(u("geschütztes Bild automatisch speichern")), "autosave",
                     "geschützte Grafik nach Konvertierung automatisch speichern")));
    inner->addWidget(label("speichere geschütztes Bild"));
    auto* saveAsOrg = named(new QRadioButton(u("im Originalformat")), "saveAsOrg",
                            "konvertierte Grafik im Originalformat speichern");
    auto* saveAs = named(new QRadioButton(u("im Format")), "saveAs",
                         "aktivieren, um konvertierte Grafik im angegebenen Format zu speichern");
    auto* formatGroup = new QButtonGroup(this);
    formatGroup->addButton(saveAsOrg);
    formatGroup->addButton(saveAs);
    saveAs->setChecked(true);
    m_outputformat = named(new QComboBox, "Outputformat");
    for (const char* entry : {"BMP", "GIF", "JPG", "PNG", "TIF"})
        m_outputformat->addItem(u(entry));
    m_outputformat->setCurrentIndex(1);
    connect(m_outputformat, &QComboBox::currentIndexChanged, this, &TForm1::OutputformatChange);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(help60(saveAsOrg));
    formatRow->addWidget(help60(saveAs));
    formatRow->addWidget(m_outputformat);
    formatRow->addStretch();
    inner->addLayout(formatRow);

    auto* useOrgFilename = named(new QRadioButton(u("geschütztes Bild mit Präfix © speichern")),
                                 "useOrgFilename", "Präfix für konvertierte Datei festlegen");
    m_setPrefix =
        named(new QRadioButton(u("geschütztes Bild  unter neuem Namen wie folgt speichern:")),
              "setPrefix", "Präfix für konvertierte Datei festlegen");
    auto* namingGroup = new QButtonGroup(this);
    namingGroup->addButton(useOrgFilename);
    namingGroup->addButton(m_setPrefix);
    useOrgFilename->setChecked(true);
    connect(useOrgFilename, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            useOrgFilenameClick();
    });
    connect(m_setPrefix, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setPrefixClick();
    });
    inner->addWidget(help60(useOrgFilename));
    inner->addWidget(help60(m_setPrefix));
    m_userPrefix =
        named(new QLineEdit, "UserPrefix", "benutzerdefinierter Name für geschützte Datei");
    m_userPrefix->setEnabled(false);
    inner->addWidget(help60(m_userPrefix));

    inner->addWidget(help60(
        named(new QCheckBox(u("IPTC-/ EXIF-Informationen in geschützte Bilder übernehmen")),
              "preserveIPTC", "aktiviert bzw. deaktiviert die Übernahme von IPTC-Informationen")));
    inner->addWidget(help60(named(new QCheckBox(u("GPS-Daten entfernen")), "removeGPS",
                                  "entfernt die GPS-Positionsdaten (EXIF und XMP) aus den "
                                  "übernommenen Bildinformationen")));
    auto* thumbRow = new QHBoxLayout;
    thumbRow->addWidget(
        help60(named(new QCheckBox(u("zusätzlich Thumbnails erstellen")), "createThumbnails",
                     "aktiviert bzw. deaktiviert die Erstellung von Thumbnails")));
    auto* thumbButton = named(new QPushButton(u("Thumbnail-Einstellungen")), "Button2",
                              "klicken Sie hier, um die Thumbnail-Einstellungen zu ändern");
    connect(thumbButton, &QPushButton::clicked, this, &TForm1::Button2Click);
    thumbRow->addWidget(help60(thumbButton));
    inner->addLayout(thumbRow);

    m_useOutputPath = named(
        new QCheckBox(u("für geschützte Bilder separates Ausgabeverzeichnis nutzen:")),
        "useOutputPath", "legt fest, ob ein alternatives Ausgabeverzeichnis genutzt werden soll");
    connect(m_useOutputPath, &QCheckBox::toggled, this, &TForm1::useOutputPathClick);
    inner->addWidget(help60(m_useOutputPath));
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    m_outputPath =
        named(new QLineEdit, "OutputPath", "definiert das alternaive Ausgabeverzeichnis");
    m_outputPath->setEnabled(false);
    m_outputPath->installEventFilter(this);
    auto* browse = named(new QToolButton, "SpeedButton2");
    browse->setIcon(paintedIcon(IconPicture::Browse));
    connect(browse, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    pathRow->addWidget(help60(m_outputPath), 1);
    pathRow->addWidget(browse);
    inner->addLayout(pathRow);
    return page;
}

QWidget* TForm1::createProgramPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);
    auto* group = named(new QGroupBox(u("Programmeinstellungen")), "GroupBox6",
                        "In diesem Register werden Programmeinstellungen festgelegt");
    setHelpContext(group, 13);
    auto* inner = compactColumn(group);
    column->addWidget(group);
    column->addStretch();

    m_stayOnTop = named(new QCheckBox(u("Hauptfenster immer im Vordergrund")), "stayOnTop",
                        "das Hauptfenster überlagert alle anderen Fenster");
    connect(m_stayOnTop, &QCheckBox::toggled, this, &TForm1::stayOnTopClick);
    m_saveProgSettings =
        named(new QCheckBox(u("Programmeinstellungen vor Beenden speichern")), "saveProgSettings",
              "Fensterposition, Wasserzeichenposition etc. vor Programmende speichern");
    m_saveProgSettings->setChecked(true);
    m_showHints = named(new QCheckBox(u("Hinweis-Popups nicht mehr anzeigen")), "showHints",
                        "Hinweise wie diesen anzeigen oder nicht");
    connect(m_showHints, &QCheckBox::toggled, this, &TForm1::showHintsClick);
    for (QCheckBox* box : {m_stayOnTop, m_saveProgSettings, m_showHints}) {
        setHelpContext(box, 50);
        inner->addWidget(box);
    }

    auto maximumChoice = [&](const char* name, const char* caption) {
        auto* choice = named(new QComboBox, name);
        choice->setEditable(true);
        choice->setInsertPolicy(QComboBox::NoInsert);
        for (int i = 0; i <= RecentFileList::LargestMaximum; ++i)
            choice->addItem(QString::number(i));
        // Until a configuration is loaded the lists keep their largest maximum.
        choice->setCurrentIndex(RecentFileList::LargestMaximum);
        choice->setFixedWidth(48);
        setHelpContext(choice, 50);
        auto* row = new QHBoxLayout;
        row->addWidget(choice);
        auto* text = label(caption, choice);
        setHelpContext(text, 50);
        row->addWidget(text, 1);
        inner->addLayout(row);
        return choice;
    };
    m_mrumaxPic = maximumChoice("mrumaxPic", "Einträge max. im Menü \"Bild erneut öffnen\"");
    m_mrumaxConf = maximumChoice("mrumaxConf", "Einträge max. im Menü \"Konfiguration erneut ..\"");
    connect(m_mrumaxPic, &QComboBox::currentIndexChanged, this, &TForm1::mrumaxPicChange);
    connect(m_mrumaxConf, &QComboBox::currentIndexChanged, this, &TForm1::mrumaxConfChange);
    return page;
}

void TForm1::setFrameColour(int value) {
    for (int i = 0; i < CustomColourIndex; ++i) {
        if (m_frameColor->itemData(i).toInt() == value) {
            m_frameColor->setCurrentIndex(i);
            return;
        }
    }
    m_frameColor->setItemData(CustomColourIndex, value);
    m_frameColor->setItemIcon(CustomColourIndex, swatch(value));
    m_frameColor->setCurrentIndex(CustomColourIndex);
}
