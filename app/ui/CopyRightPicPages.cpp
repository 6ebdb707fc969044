// The seven settings pages of the main window and their controls. What the controls
// do when used is in SettingsPages.cpp, which keys of the settings file they hold in
// CopyRightPicBindings.cpp.

#include "app/ui/CopyRightPicMain.h"
#include "app/ui/PageWidgets.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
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
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/AboutDialog.h"
#include "app/ui/PageControl.h"
#include "app/ui/PaintedIcons.h"
#include "core/ColourValues.h"
#include "core/ui/Help.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/PictureFormats.h"
#include "settings/ui/UpDown.h"
#include "viewing/ui/MyImage.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;

namespace {

// The slider holds the opacity (0 to 255) and its caption the transparency: drawn and
// keyed the other way round, its right end is the most transparent, as the caption says.
void readsAsTransparency(QSlider* slider) {
    // Only the drawing is mirrored: value(), setValue() and valueChanged still deal in opacity. On
    // a range of 0 to 255 the handle for 200 therefore stands 55 steps from the left end, and 0
    // sits at the far right.
    slider->setInvertedAppearance(true);
    // Has to go together with the mirrored drawing. With the appearance alone inverted, the right
    // arrow key would raise the value and so push the handle to the left.
    slider->setInvertedControls(true);
}

// Upper limit for the eight margin fields of the text and graphic pages and also for the frame
// width on the extra page, so a change here affects all of them.
constexpr int MarginMaximum = 1000;
constexpr int AnchorButtonSize = 20;

using pages::named;
using pages::u;

// The standard colours of the frame colour choice, as colour values (red in the low byte).
struct NamedColour {
    // Shown to the user in the frame colour list and passed through u() because of the umlauts.
    const char* name;
    // Blue is in the high byte, green in the middle and red in the low one, the reverse of the
    // usual RRGGBB notation. 0x000080 is thus a dark red, not a dark blue.
    int value;
};
// The position in this table is also the index of the entry in m_frameColor: createExtraPage adds
// the colours in this order, and setFrameColour uses the index of a match for both. The values are
// all different, so a colour fits at most one entry.
const NamedColour FrameColours[] = {
    {"Schwarz", 0x000000},  {"Kastanienbraun", 0x000080}, {"Grün", 0x008000},
    {"Olivgrün", 0x008080}, {"Marineblau", 0x800000},     {"Violett", 0x800080},
    {"Petrol", 0x808000},   {"Grau", 0x808080},           {"Silber", 0xC0C0C0},
    {"Rot", 0x0000FF},      {"Hellgrün", 0x00FF00},       {"Gelb", 0x00FFFF},
    {"Blau", 0xFF0000},     {"Fuchsia", 0xFF00FF},        {"Türkis", 0xFFFF00},
    {"Weiß", 0xFFFFFF},
};
// Index of the user-defined entry, which createExtraPage adds straight after the standard colours.
// With sixteen colours at 0 to 15 it is 16, and it moves along when the table grows.
constexpr int CustomColourIndex = int(std::size(FrameColours));

// The label has no parent when it is returned; it gets one when it is added to a layout that
// belongs to a widget. The buddy must already exist, which is why the callers create the control
// first and its label afterwards.
QLabel* label(const char* text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(u(text));
    // The buddy ties the caption to its control, so that a shortcut letter in the caption would
    // move the focus there. Plain captions are made without one.
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// Passing the parent to the constructor installs the layout on that widget, which then owns it and
// adopts whatever is added. A widget takes only one layout, so call this once for each widget and
// not on one that already has a grid or a row.
QVBoxLayout* compactColumn(QWidget* parent, int margin = 4) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(2);
    return layout;
}

} // namespace

// Puts the main window's pages together: each create method returns a page without a parent,
// addTab hands it to the tab widget, and the tab widget becomes the central widget. Object name
// and help number of a page are set here and not in its create method.
void TForm1::createPages() {
    auto* pages = new PageControl(this);
    m_pages = named(pages, "PageControl1");
    setHelpContext(m_pages, 2);
    // Called through the local pointer because setTabWidth belongs to PageControl, while m_pages
    // is used below for the ordinary tab widget calls.
    pages->setTabWidth(m_metrics.tabWidth);

    // One row for each page, in the order of the tabs.
    struct Page {
        QWidget* widget;
        const char* name;
        // The letter after the ampersand is the Alt shortcut of the tab. E, T, F, S, X, B, R and P
        // are in use, so a further page needs a different one.
        const char* caption;
        // May be null; the tab then gets no tool tip.
        const char* hint;
        int help;
    };
    // The initialiser runs the create methods from top to bottom before the first tab is added.
    // Several of them end by calling a handler directly, and such a handler can count only on
    // controls of its own page and of pages further up. Moving a row changes that as well as the
    // tab order. The numbers in the object names do not give the position: TabSheet7 is the fourth
    // tab.
    const Page list[] = {
        {createGeneralPage(), "TabSheet1", "Allg&em.", nullptr, 4},
        {createTextPage(), "TabSheet2", "&Text", "Einstellungen für Textwasserzeichen", 11},
        {createGraphicPage(), "TabSheet3", "Gra&fik",
         "Eigenschaften des Grafikwasserzeichens, Position und Transparenz", 12},
        {createStylePage(), "TabSheet7", "&Stil",
         "Größe im Verhältnis zum Bild, Umriss, Schatten, Drehung und Kachelabstand", 14},
        {createExtraPage(), "TabSheet4", "E&xtra", nullptr, 65},
        {createOutputPage(), "TabSheet5", "Ausga&be", nullptr, 65},
        {createRightsPage(), "TabSheet8", "&Rechte",
         "Urheber, Copyright, Nutzungsbedingungen und der Vorbehalt gegen KI-Training", 70},
        {createProgramPage(), "TabSheet6", "&Programm", "Programmeinstellungen", 12},
    };
    for (const Page& page : list) {
        page.widget->setObjectName(QLatin1String(page.name));
        // This number is for the page as a whole. Groups and controls inside can carry their own,
        // as on the output page, where the page has 65, the group box 13 and most controls 60.
        setHelpContext(page.widget, page.help);
        const int index = m_pages->addTab(page.widget, u(page.caption));
        if (page.hint)
            m_pages->setTabToolTip(index, u(page.hint));
    }
    setCentralWidget(m_pages);
    // The height stays the same whichever page is shown. An explicit height overrides what the
    // layouts ask for, so a page that needs more room is squeezed instead of making the window
    // grow; new controls have to fit into pageHeight.
    m_pages->setFixedHeight(m_metrics.pageHeight);
    // PageControl1Changing runs before a page change that the user starts.
    m_pages->installEventFilter(this);
    // The tab bar is a widget of its own and receives the mouse clicks on the tabs, whereas
    // Ctrl+Tab is handled by the tab widget. With only one of the two filters, one way of changing
    // the page would go unnoticed.
    m_pages->tabBar()->installEventFilter(this);
}

// Logo, product line, the two links and the two main switches for text and graphic. Nothing is
// connected to the switches here; they are given names, a help number and a starting state.
QWidget* TForm1::createGeneralPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page, 8);

    auto* logo = named(new QLabel, "Image2");
    logo->setPixmap(productLogo());
    column->addWidget(logo);

    auto* product = named(new QLabel(u("Tessarin pro - sichtbare Wasserzeichen für Ihre Bilder\n"
                                       "vom Tessarin-Team")),
                          "Label1");
    // font() hands out a copy, so the bold version has to be set again to take effect.
    QFont productFont = product->font();
    productFont.setBold(true);
    product->setFont(productFont);
    column->addWidget(product);
    column->addSpacing(6);

    // Builds one caption and link row. Text and target are separate parameters because they can
    // differ: the mail row shows the bare address but opens it with "mailto:" in front. The link
    // is a plain QLabel without HTML, so look, cursor and mouse handling are all set up by hand.
    auto link = [this](const char* name, const char* caption, const QString& text, const QUrl& url,
                       const char* hint) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(caption));
        auto* l = named(new QLabel(text), name, hint);
        // The target travels with the label as a dynamic property, so code that receives an event
        // for the label can read it there without knowing which link it is.
        l->setProperty("url", url);
        l->setCursor(Qt::PointingHandCursor);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        l->setPalette(palette);
        // A QLabel has no clicked signal, so the main window watches the label's events instead.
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
        // Both kinds of watermark are switched on until something else, such as a loaded
        // configuration, changes it.
        box->setChecked(true);
        groupColumn->addWidget(box);
    }
    column->addWidget(group);
    column->addStretch();
    return page;
}

// Serves the text page and the graphic page; the flag selects object names and hints, and the
// layout is the same. The nine buttons are checkable but belong to no exclusive group, so several
// positions can be active at once, or none.
QGroupBox* TForm1::createAnchorGroup(const QString& hint, bool text) {
    // Both name lists run row by row from the top left to the bottom right, because the loop works
    // out the grid cell from the index. The uneven capitals, as in "TextrightTop" and
    // "PicrightMiddle", are part of the names: looking up an object by name is case-sensitive.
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
        // Text and graphic buttons differ in nothing but name and hint, so TextLeftTopClick is
        // given the button itself and can tell by it which position was clicked.
        auto* b = named(new QToolButton, text ? textNames[i] : picNames[i], anchorHint);
        b->setCheckable(true);
        b->setFixedSize(AnchorButtonSize, AnchorButtonSize);
        b->setIconSize(QSize(12, 12));
        // Only a click by the user redraws the marker; a state set from a file
        // waits for the redraw after the configuration load.
        connect(b, &QToolButton::clicked, this, [this, b] { TextLeftTopClick(b); });
        // Three cells to a row: index 5 gives row 1, column 2, the right-hand button of the middle
        // row, which matches "TextRightMiddle" and "PicrightMiddle".
        grid->addWidget(b, i / 3, i % 3);
        // Each call adds nine buttons. As createPages builds the text page first, the text
        // positions come before the graphic ones in this list.
        m_anchors.append(b);
    }
    row->addLayout(grid);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    // No member points to this box, so its object name is the handle left for finding it again.
    auto* tile = named(new QCheckBox(u("Kacheln")), text ? "TextTile" : "PicTile");
    right->addWidget(tile);
    right->addWidget(createMarginFields(text));
    row->addLayout(right, 1);
    return group;
}

// Makes four rows of caption, number field and up/down control for one kind of watermark. The
// field holds the text, the UpDown changes it within 0 to MarginMaximum, and m_spinOf leads from a
// field back to its UpDown.
QWidget* TForm1::createMarginFields(bool text) {
    struct Margin {
        const char* caption;
        const char* textField;
        const char* textSpin;
        const char* picField;
        const char* picSpin;
    };
    // The row number is the position in this table. Names and caption sit in one row, so
    // reordering the table moves the fields on the screen without mixing up which name belongs to
    // which margin.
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
        // The UpDown gets its parent at once, while the field gets the same one only when the grid
        // takes it over below.
        auto* spin =
            named(new UpDown(field, 0, MarginMaximum, box), text ? m.textSpin : m.picSpin, hint);
        // Entered before textChanged is connected, so the pair can already be looked up at the
        // first call of CheckValue.
        m_spinOf.insert(field, spin);
        // Done before the connection below, so filling in the starting value does not run
        // CheckValue while the page is still being built.
        spin->setPosition(0);
        // textChanged also reports changes made by code, not just typing, so values set from a
        // file or by the UpDown pass through CheckValue too.
        connect(field, &QLineEdit::textChanged, this, [this, field] { CheckValue(field); });
        grid->addWidget(label(m.caption, field), i, 0);
        grid->addWidget(field, i, 1);
        grid->addWidget(spin, i, 2);
    }
    // Column 3 is empty and takes all the spare width. Without it the grid would spread the extra
    // space over the captions and fields and pull them apart.
    grid->setColumnStretch(3, 1);
    return box;
}

// Watermark text with its font, the anchor group and the opacity slider. The shared
// createAnchorGroup supplies the middle part, including the margins.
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
    // Without wrapping, each row in the field is a real line of the text, so a line break seen
    // here is one the user has entered. Long lines scroll sideways instead.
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
    // One step for each opacity value of a byte, from 0 for invisible to 255 for fully covering.
    m_textTransparenz->setRange(0, 255);
    readsAsTransparency(m_textTransparenz);
    // 200 of 255 is an opacity of about 78 percent, which is a transparency of about 22 percent.
    // It is set before the signal is connected, so the handler is not called for it.
    m_textTransparenz->setValue(200);
    connect(m_textTransparenz, &QSlider::valueChanged, this, &TForm1::TextTransparenzChange);
    column->addWidget(m_textTransparenzLabel);
    column->addWidget(m_textTransparenz);
    column->addStretch();
    // Brings the label, which was created empty, and the slider together once by hand, because the
    // starting value sent no signal to the handler.
    TextTransparenzChange();
    return page;
}

// Graphic properties on the left, the preview on the right, then anchors and opacity as on the
// text page. The property controls and the starting graphic are all in place before the first
// handler is connected or called, since those handlers work on several of them together.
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
    m_useTransparentColor =
        named(new QCheckBox(u("Transparenzfarbe wählen")), "useTransparentColor",
              "benutzerdefinierte Transparenzfarbe verwenden");
    colourRow->addWidget(m_useTransparentColor);
    m_transparentColorField =
        named(new QLineEdit, "Transparentcolor", "aktuelle benutzerdefinierte Transparenzfarbe");
    // The field serves as a display and not for input: it is read-only and disabled, so a colour
    // cannot be typed in.
    m_transparentColorField->setReadOnly(true);
    m_transparentColorField->setEnabled(false);
    m_transparentColorField->setFixedSize(22, 18);
    colourRow->addWidget(m_transparentColorField);
    m_sonde = named(new QToolButton, "sonde", "klicken Sie, um die Farbsonde zu nutzen");
    // Checkable, so the button stays pressed for as long as the probe is switched on.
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
    // Makes the two size modes exclusive between themselves, whatever other radio buttons may
    // later share the same group box. The main window owns the button group, not the page.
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
    // The choice is identified by its index, 0 for "keiner" to 6 for "hart", so a new entry in the
    // middle would shift the meaning of those behind it. Adding the first entry selects it, which
    // is one reason why StretchfilterChange is connected only further down.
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
    // The frame has no layout; size and place of the preview inside these 84 by 84 pixels are left
    // to code that knows the proportions of the graphic.
    m_panel2->setFixedSize(84, 84);
    m_image1 =
        named(new TMyImage(m_panel2), "Image1", "Klicken Sie hier, um eine neue Datei auszuwählen");
    // The control is sized to the graphic's proportions, so stretching keeps them.
    m_image1->setStretch(true);
    // Without tracking, a widget receives mouse moves only while a button is held down, and the
    // event filter would miss the pointer simply passing over the preview.
    m_image1->setMouseTracking(true);
    m_image1->installEventFilter(this);
    // The preview gets a picture before SetTransparenceAndSize is called below, so that call
    // already has something to work on.
    m_image1->picture().setBitmap(StartingGraphic());
    row->addWidget(m_panel2, 0, Qt::AlignTop);
    column->addWidget(m_groupBox3);

    connect(m_transparent, &QCheckBox::toggled, this, &TForm1::SetTransparenceAndSize);
    connect(m_useTransparentColor, &QCheckBox::toggled, this, &TForm1::SetTransparenceAndSize);
    // toggled rather than clicked: sondeClick then also runs when code releases the button, not
    // just when the user presses it.
    connect(m_sonde, &QToolButton::toggled, this, &TForm1::sondeClick);
    connect(m_adjustWatermarkSize, &QCheckBox::toggled, this, &TForm1::adjustWatermarkSizeClick);
    connect(m_stretchfilter, &QComboBox::currentIndexChanged, this, &TForm1::StretchfilterChange);
    // No signal has reached the handlers yet, so these two calls bring the dependent controls and
    // the preview into line with the starting states.
    adjustWatermarkSizeClick();
    SetTransparenceAndSize();

    column->addWidget(
        createAnchorGroup(u("bestimmt die Position der eingeblendeten Grafik"), false));

    m_picTransparenzLabel = named(new QLabel, "PicTransparenzLabel");
    m_picTransparenz = named(new QSlider(Qt::Horizontal), "PicTransparenz",
                             "bestimmt die Transparenz des eingeblendeten Grafikwasserzeichens");
    m_picTransparenz->setRange(0, 255);
    readsAsTransparency(m_picTransparenz);
    m_picTransparenz->setValue(200);
    connect(m_picTransparenz, &QSlider::valueChanged, this, &TForm1::PicTransparenzChange);
    column->addWidget(m_picTransparenzLabel);
    column->addWidget(m_picTransparenz);
    column->addStretch();
    // As on the text page, the label is still empty and the starting value was set before the
    // connection, so the handler has to be called once directly.
    PicTransparenzChange();
    return page;
}

// --- The style page: sizes that follow the picture, outline, shadow, turning, tiling ---

namespace {

// The suffix is for display only and is not part of value(). A spin box starts at 0 and setRange
// moves that into the range: TextDiagonalShare with 10 to 100 starts at 10, an angle with -180 to
// 180 stays at 0.
QSpinBox* spin(const char* name, int minimum, int maximum, const char* suffix, const char* hint) {
    auto* box = named(new QSpinBox, name, hint);
    box->setRange(minimum, maximum);
    box->setSuffix(u(suffix));
    return box;
}

// A percentage with one decimal, held as thousandths.
QDoubleSpinBox* percent(const char* name, double maximum, const char* hint) {
    auto* box = named(new QDoubleSpinBox, name, hint);
    box->setDecimals(1);
    // The lower limit is one step of the single decimal, so a relative size cannot become zero. In
    // thousandths that is 1, and 12.5 % is 125.
    box->setRange(0.1, maximum);
    box->setSingleStep(0.5);
    box->setSuffix(u(" %"));
    return box;
}

QGroupBox* group(const char* caption, const char* name) {
    auto* box = named(new QGroupBox(u(caption)), name);
    return box;
}

// The grid counterpart of compactColumn, with the same rule: the parent must not have a layout
// yet.
QGridLayout* compactGrid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    return grid;
}

} // namespace

// Three inner tabs, each built by its own method. The connections for what depends on a switch are
// made here in one place, once all the tabs exist.
QWidget* TForm1::createStylePage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page, 2);
    auto* tabs = named(new QTabWidget, "StyleTabs");
    tabs->setDocumentMode(true);
    tabs->addTab(createStyleSizeTab(), u("Größe"));
    tabs->addTab(createStyleOutlineTab(), u("Umriss/Schatten"));
    tabs->addTab(createStyleTurnTab(), u("Drehung/Kacheln"));
    column->addWidget(tabs);
    // The search goes through all levels below the page, so it finds the boxes in the groups of
    // all three tabs, including ones kept in no member. A new check box on any of these tabs is
    // connected to StyleSwitchClick without further code, but this works only after the tabs have
    // been added to the page.
    for (QCheckBox* box : page->findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, &TForm1::StyleSwitchClick);
    // The unit of the tile gap is a choice and not a check box, so the search above does not cover
    // it.
    for (QComboBox* unit : {m_textTileGapUnit, m_picTileGapUnit})
        connect(unit, &QComboBox::currentIndexChanged, this, &TForm1::StyleSwitchClick);
    // Sets the starting state once, after every control of the three tabs has been created.
    StyleSwitchClick();
    return page;
}

// Two groups built alike, for text and for graphic: a switch for the relative size with its
// percentage, and a switch that lets the margins count in percent. Only the text has smallest and
// largest sizes in pixels as well.
QWidget* TForm1::createStyleSizeTab() {
    auto* tab = named(new QWidget, "StyleSize");
    auto* column = compactColumn(tab);

    auto* text = group("Text", "TextSizeGroup");
    auto* textGrid = compactGrid(text);
    m_textRelativeSize =
        named(new QCheckBox(u("Größe in % der kürzeren Seite:")), "TextRelativeSize",
              "Schriftgröße als Anteil der kürzeren Bildseite statt in Punkt: gleiches Aussehen "
              "auf großen und kleinen, hoch- und querformatigen Bildern");
    // The font size ends at the full length of the shorter side. The width of a graphic, below,
    // may go up to ten times that.
    m_textSizePercent =
        percent("TextSizePercent", 100.0, "Schriftgröße in Prozent der kürzeren Bildseite");
    m_textSizeMin = spin("TextSizeMin", 1, 5000, " px", "kleinste Schriftgröße in Pixel");
    m_textSizeMax = spin("TextSizeMax", 1, 5000, " px", "größte Schriftgröße in Pixel");
    textGrid->addWidget(m_textRelativeSize, 0, 0, 1, 3);
    textGrid->addWidget(m_textSizePercent, 0, 3);
    auto* limits = new QHBoxLayout;
    limits->setSpacing(4);
    limits->addWidget(label("min.", m_textSizeMin));
    limits->addWidget(m_textSizeMin);
    limits->addSpacing(8);
    limits->addWidget(label("max.", m_textSizeMax));
    limits->addWidget(m_textSizeMax);
    limits->addStretch();
    textGrid->addLayout(limits, 1, 0, 1, 4);
    textGrid->addWidget(
        named(new QCheckBox(u("Ränder in % der kürzeren Seite")), "TextRelativeMargins",
              "die Ränder der Seite Text gelten in Prozent der kürzeren Bildseite statt in Pixel"),
        2, 0, 1, 4);
    column->addWidget(text);

    auto* graphic = group("Grafik", "PicSizeGroup");
    auto* picGrid = compactGrid(graphic);
    m_picRelativeSize =
        named(new QCheckBox(u("Breite in % der kürzeren Seite:")), "PicRelativeSize",
              "Breite der Grafik als Anteil der kürzeren Bildseite, die Höhe im Verhältnis der "
              "Grafik; vergrößert mit dem Vergrößerungsfilter der Seite Grafik");
    m_picSizePercent =
        percent("PicSizePercent", 1000.0, "Breite der Grafik in Prozent der kürzeren Bildseite");
    picGrid->addWidget(m_picRelativeSize, 0, 0, 1, 3);
    picGrid->addWidget(m_picSizePercent, 0, 3);
    picGrid->addWidget(
        named(new QCheckBox(u("Ränder in % der kürzeren Seite")), "PicRelativeMargins",
              "die Ränder der Seite Grafik gelten in Prozent der kürzeren Bildseite statt in "
              "Pixel"),
        1, 0, 1, 4);
    picGrid->addWidget(
        named(new QCheckBox(u("Alphakanal der Grafik nutzen")), "PicUseAlpha",
              "Grafiken mit Transparenz (PNG, TIFF, GIF) mit ihrem eigenen Alphakanal "
              "einblenden; die Transparenzfarbe gilt dann nur für Grafiken ohne Alphakanal"),
        2, 0, 1, 4);
    column->addWidget(graphic);
    column->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(text), static_cast<QWidget*>(graphic)})
        setHelpContext(w, 14);
    return tab;
}

QWidget* TForm1::createStyleOutlineTab() {
    auto* tab = named(new QWidget, "StyleOutline");
    // When a control has no tool tip of its own, Qt asks its parent. Placed on the tab, this note
    // on the unit thus also appears over the plain captions.
    tab->setToolTip(u("Längen in Prozent der Schriftgröße"));
    auto* column = compactColumn(tab);

    // Makes a button that shows a colour and lets the user change it. It starts with colour value
    // 0, which is black. The click hands over the button itself, so one handler serves outline and
    // shadow.
    auto colourButton = [this](const char* name, const char* hint) {
        auto* button = named(new QToolButton, name, hint);
        setButtonColour(button, 0);
        connect(button, &QToolButton::clicked, this, [this, button] { StyleColourClick(button); });
        return button;
    };

    auto* outline = group("Umriss", "TextOutlineGroup");
    auto* outlineGrid = compactGrid(outline);
    m_textOutline = named(new QCheckBox(u("Umriss um den Text")), "TextOutline",
                          "zeichnet einen Umriss um die Buchstaben, damit der Text auf hellem "
                          "wie dunklem Grund lesbar bleibt");
    // The width starts at 1 percent; having no outline at all is a matter for the switch and not
    // for a width of zero.
    m_textOutlineWidth =
        spin("TextOutlineWidth", 1, 50, " %", "Breite des Umrisses in Prozent der Schriftgröße");
    m_textOutlineColor = colourButton("OutlineColourButton", "Farbe des Umrisses");
    outlineGrid->addWidget(m_textOutline, 0, 0, 1, 4);
    outlineGrid->addWidget(label("Breite:", m_textOutlineWidth), 1, 0);
    outlineGrid->addWidget(m_textOutlineWidth, 1, 1);
    outlineGrid->addWidget(label("Farbe:", m_textOutlineColor), 1, 2, Qt::AlignRight);
    outlineGrid->addWidget(m_textOutlineColor, 1, 3, Qt::AlignLeft);
    // An empty fifth column takes up the spare width and keeps the four used columns together at
    // the left.
    outlineGrid->setColumnStretch(4, 1);
    column->addWidget(outline);

    auto* shadow = group("Schatten", "TextShadowGroup");
    auto* shadowGrid = compactGrid(shadow);
    m_textShadow = named(new QCheckBox(u("Schatten unter dem Text")), "TextShadow",
                         "legt einen Schlagschatten nach rechts unten unter den Text");
    m_textShadowOffset = spin("TextShadowOffset", -100, 100, " %",
                              "Versatz des Schattens nach rechts unten in Prozent der "
                              "Schriftgröße; negative Werte nach links oben");
    m_textShadowSoftness = spin("TextShadowSoftness", 0, 100, " %",
                                "Weichheit der Schattenkante in Prozent der Schriftgröße");
    m_textShadowColor = colourButton("ShadowColourButton", "Farbe des Schattens");
    shadowGrid->addWidget(m_textShadow, 0, 0, 1, 4);
    shadowGrid->addWidget(label("Versatz:", m_textShadowOffset), 1, 0);
    shadowGrid->addWidget(m_textShadowOffset, 1, 1);
    shadowGrid->addWidget(label("Weichheit:", m_textShadowSoftness), 1, 2, Qt::AlignRight);
    shadowGrid->addWidget(m_textShadowSoftness, 1, 3);
    shadowGrid->addWidget(label("Farbe:", m_textShadowColor), 2, 0);
    shadowGrid->addWidget(m_textShadowColor, 2, 1, Qt::AlignLeft);
    shadowGrid->setColumnStretch(4, 1);
    m_textShadowOpacityLabel = named(new QLabel, "TextShadowOpacityLabel");
    m_textShadowOpacity = named(new QSlider(Qt::Horizontal), "TextShadowOpacity",
                                "bestimmt die Transparenz des Schattens");
    // Unlike the sliders for text and graphic, no value is set here. The slider stands at 0, its
    // right-hand and most transparent end, until something else sets it.
    m_textShadowOpacity->setRange(0, 255);
    readsAsTransparency(m_textShadowOpacity);
    connect(m_textShadowOpacity, &QSlider::valueChanged, this, &TForm1::TextShadowOpacityChange);
    // The label and the slider below it span all five columns, including the empty stretching one,
    // so they use the full width of the group.
    shadowGrid->addWidget(m_textShadowOpacityLabel, 3, 0, 1, 5);
    shadowGrid->addWidget(m_textShadowOpacity, 4, 0, 1, 5);
    column->addWidget(shadow);
    column->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(outline), static_cast<QWidget*>(shadow)})
        setHelpContext(w, 14);
    // Called directly because the label is still empty and the slider has sent no signal so far.
    TextShadowOpacityChange();
    return tab;
}

// Angle, diagonal text and tile gaps for the text, angle and gaps for the graphic, and one switch
// that applies to both.
QWidget* TForm1::createStyleTurnTab() {
    auto* tab = named(new QWidget, "StyleTurn");
    auto* column = compactColumn(tab);

    // Adds one row with two gaps and their unit. The last three parameters are references to
    // member pointers and are filled in here, so the same code sets the text members in one call
    // and the graphic members in the other. createStylePage relies on both unit members being set
    // when it connects them.
    auto gaps = [this](QGridLayout* grid, int row, const char* x, const char* y, const char* unit,
                       QSpinBox*& gapX, QSpinBox*& gapY, QComboBox*& choice) {
        // The gap fields carry no suffix because their unit is not fixed; the choice beside them
        // shows it.
        gapX = spin(x, 0, 10000, "", "Abstand zwischen den Kacheln nebeneinander");
        gapY = spin(y, 0, 10000, "", "Abstand zwischen den Kacheln untereinander");
        choice = named(new QComboBox, unit,
                       "Kachelabstand in Pixel oder in Prozent der kürzeren Bildseite");
        // Index 0 means pixels and 1 percent. The first entry added becomes the current one, so a
        // new gap counts in pixels.
        choice->addItem(u("Pixel"));
        choice->addItem(u("%"));
        auto* row2 = new QHBoxLayout;
        row2->setSpacing(4);
        row2->addWidget(gapX);
        row2->addWidget(label("x", gapY));
        row2->addWidget(gapY);
        row2->addWidget(choice);
        row2->addStretch();
        grid->addWidget(label("Abstand:", gapX), row, 0);
        grid->addLayout(row2, row, 1, 1, 3);
    };

    auto* text = group("Text", "TextTurnGroup");
    auto* textGrid = compactGrid(text);
    // Both ends of the range describe the same half turn; the sign only says in which direction
    // the angle was entered.
    m_textAngle = spin("TextAngle", -180, 180, "°",
                       "dreht den Text gegen den Uhrzeigersinn um seinen Ankerpunkt; beim "
                       "Kacheln dreht sich das ganze Muster um die Bildmitte");
    m_textDiagonal = named(new QCheckBox(u("diagonal")), "TextDiagonal",
                           "Text zentriert entlang der Bilddiagonale von links unten nach "
                           "rechts oben; Positionen und Kacheln gelten dann nicht");
    m_textDiagonalShare =
        spin("TextDiagonalShare", 10, 100, " %", "Länge des Textes als Anteil der Bilddiagonale");
    textGrid->addWidget(label("Winkel:", m_textAngle), 0, 0);
    textGrid->addWidget(m_textAngle, 0, 1);
    textGrid->addWidget(m_textDiagonal, 0, 2, Qt::AlignRight);
    textGrid->addWidget(m_textDiagonalShare, 0, 3);
    gaps(textGrid, 1, "TextTileGapX", "TextTileGapY", "TextTileGapUnit", m_textTileGapX,
         m_textTileGapY, m_textTileGapUnit);
    textGrid->addWidget(named(new QCheckBox(u("Kachelreihen versetzt")), "TextTileStagger",
                              "jede zweite Kachelreihe um einen halben Schritt versetzen"),
                        2, 0, 1, 4);
    textGrid->setColumnStretch(4, 1);
    column->addWidget(text);

    auto* graphic = group("Grafik", "PicTurnGroup");
    auto* picGrid = compactGrid(graphic);
    // Unlike the text angle, this box is not kept in a member, so it can be found again through
    // its object name.
    auto* picAngle = spin("PicAngle", -180, 180, "°",
                          "dreht die Grafik gegen den Uhrzeigersinn um ihren Ankerpunkt; beim "
                          "Kacheln dreht sich das ganze Muster um die Bildmitte");
    picGrid->addWidget(label("Winkel:", picAngle), 0, 0);
    picGrid->addWidget(picAngle, 0, 1);
    gaps(picGrid, 1, "PicTileGapX", "PicTileGapY", "PicTileGapUnit", m_picTileGapX, m_picTileGapY,
         m_picTileGapUnit);
    picGrid->addWidget(named(new QCheckBox(u("Kachelreihen versetzt")), "PicTileStagger",
                             "jede zweite Kachelreihe um einen halben Schritt versetzen"),
                       2, 0, 1, 4);
    picGrid->setColumnStretch(4, 1);
    column->addWidget(graphic);
    // Stands outside the two groups because it covers the text as well as the graphic.
    auto* keepInside = named(
        new QCheckBox(u("gedrehte und relative Wasserzeichen ganz im Bild halten")), "KeepInside",
        "rückt gedrehten, diagonalen oder relativ großen Text und die Grafik samt Umriss und "
        "Schatten nach innen, bis sie ganz innerhalb der Ränder liegen, und verkleinert eine "
        "relative Größe, wenn nötig");
    column->addWidget(keepInside);
    column->addStretch();
    // Group boxes and a check box are different pointer types, so the list needs the casts to one
    // common base before the loop can run over it.
    for (QWidget* w : {static_cast<QWidget*>(text), static_cast<QWidget*>(graphic),
                       static_cast<QWidget*>(keepInside)})
        setHelpContext(w, 14);
    return tab;
}

// Everything on this page is held in local variables and nothing is connected here. The object
// names given to named() are therefore what other code can use to reach the controls; changing one
// changes more than a label.
QWidget* TForm1::createRightsPage() {
    auto* page = new QWidget;
    auto* column = compactColumn(page);
    auto* group = named(new QGroupBox(u("Rechte in den Bildinformationen")), "GroupBoxRights",
                        "Angaben, die in die XMP-, EXIF- und IPTC-Daten jedes geschützten Bildes "
                        "geschrieben werden");
    auto* inner = compactColumn(group);
    column->addWidget(group);
    column->addStretch();

    inner->addWidget(
        named(new QCheckBox(u("Rechte in geschützte Bilder schreiben")), "rightsWrite",
              "schreibt die Angaben unten in JPG-, TIF-, PNG-, WEBP- und AVIF-Dateien"));
    auto* form = new QGridLayout;
    form->setSpacing(2);
    // A row of the form: the object name, the caption in front of the field and the tool tip.
    struct Field {
        const char* name;
        const char* caption;
        const char* hint;
    };
    // Only plain text fields are listed here. The choice for data mining and the field for further
    // constraints follow by hand, because the first is a combo box and the second belongs directly
    // below it.
    const Field fields[] = {
        {"rightsCreator", "Urheber:", "Name des Urhebers; im Text als %AUTOR% verwendbar"},
        {"rightsCopyright",
         "Copyright-Vermerk:", "zum Beispiel %(c)% %JAHR% Erika Muster (Platzhalter erlaubt)"},
        {"rightsCredit", "Quellenangabe:", "wie das Bild bei einer Veröffentlichung zu nennen ist"},
        {"rightsUsageTerms", "Nutzungsbedingungen:", "was mit dem Bild erlaubt ist"},
        {"rightsWebStatement",
         "Rechte-Webseite:", "Adresse einer Seite mit den Nutzungsrechten (Web Statement)"},
        {"rightsLicensorUrl", "Lizenz erwerben unter:",
         "Adresse, unter der eine Lizenz erworben werden kann (Licensor URL)"},
        {"rightsEmail", "E-Mail des Urhebers:", "Kontaktadresse des Urhebers"},
    };
    // Counts on beyond the loop: the seven fields take rows 0 to 6, the data mining choice row 7
    // and the further constraints row 8. A field added to the table moves the later rows down by
    // itself.
    int row = 0;
    for (const Field& f : fields) {
        auto* field = named(new QLineEdit, f.name, f.hint);
        form->addWidget(label(f.caption, field), row, 0);
        form->addWidget(field, row, 1);
        ++row;
    }
    auto* mining = named(new QComboBox, "rightsDataMining",
                         "Vorbehalt gegen Text- und Data-Mining, etwa für das Training von KI");
    // The index is the choice, from 0 to 7, so the order matters. The first entry, which says
    // nothing about data mining, is selected at the start. The last one refers to the text field
    // just below.
    for (const char* entry :
         {"nicht angeben", "nicht festgelegt", "erlaubt", "verboten für KI-/ML-Training",
          "verboten für generatives KI-/ML-Training",
          "verboten außer für die Indizierung durch Suchmaschinen", "verboten",
          "verboten, siehe weitere Einschränkungen"})
        mining->addItem(u(entry));
    form->addWidget(label("Data-Mining / KI-Training:", mining), row, 0);
    form->addWidget(mining, row, 1);
    ++row;
    auto* other = named(new QLineEdit, "rightsOtherConstraints",
                        "weitere Einschränkungen der Nutzung, in Worten");
    form->addWidget(label("weitere Einschränkungen:", other), row, 0);
    form->addWidget(other, row, 1);
    form->setColumnStretch(1, 1);
    inner->addLayout(form);
    inner->addWidget(named(new QCheckBox(u("Angaben des Originals behalten")), "rightsKeepSource",
                           "Werte, die das Original schon enthält, werden nicht ersetzt"));
    auto* policyRow = new QHBoxLayout;
    policyRow->setSpacing(2);
    auto* policy = named(new QComboBox, "metadataPolicy",
                         "welche Bildinformationen des Originals in das geschützte Bild übergehen");
    // Ordered from keeping the most to keeping the least; the first entry, which takes over
    // everything, is the starting choice.
    for (const char* entry :
         {"alle übernehmen", "ohne persönliche Daten", "nur Rechte und Farbprofil"})
        policy->addItem(u(entry));
    policyRow->addWidget(label("Bildinformationen des Originals:", policy));
    policyRow->addWidget(policy, 1);
    inner->addLayout(policyRow);
    inner->addWidget(named(new QCheckBox(u("EXIF-Daten von HEIC-, AVIF- und WebP-Bildern für JPG "
                                           "vervollständigen")),
                           "metadataCompleteExif",
                           "ergänzt Angaben, die JPEG-Dateien verlangen (etwa Auflösung, "
                           "EXIF-Version, Bildgröße)"));
    return page;
}

// The hidden JPEG comment, running number, PNG filter, access to the JPEG settings, and the frame.
// Starting values are set before the connections, so building the page does not trigger the change
// handlers.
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
    // An edit field in spite of its name, so the user can enter the number. The 0 is passed to the
    // constructor, before textChanged is connected, and does not reach LFDNRLabelChange.
    m_lfdnrLabel = named(new QLineEdit(u("0")), "LFDNRLabel", "aktuelle laufende Nummer");
    m_lfdnrLabel->installEventFilter(this);
    connect(m_lfdnrLabel, &QLineEdit::textChanged, this, &TForm1::LFDNRLabelChange);
    form->addWidget(label("aktuelle laufende Nummer", m_lfdnrLabel), 0, 0);
    form->addWidget(m_lfdnrLabel, 0, 1);

    m_pngFilter = named(new QComboBox, "PNGFilter", "bestimmt PNG-Filter");
    m_pngFilter->setEditable(true);
    // By default an editable combo box adds typed text as a new entry when Enter is pressed. This
    // keeps the list at its five entries, so an index always stays within 0 to 4.
    m_pngFilter->setInsertPolicy(QComboBox::NoInsert);
    // In the order of the filter types in the PNG standard, so the index equals the type number: 0
    // for no filter, 4 for Paeth.
    for (const char* entry : {"keiner", "Sub", "Up", "Average", "Paeth"})
        m_pngFilter->addItem(u(entry));
    // Starts with Paeth.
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
    // A frame width of 2 pixels to begin with, set before FrameWidthChange is connected.
    m_upDown1->setPosition(2);
    connect(m_frameWidth, &QLineEdit::textChanged, this, &TForm1::FrameWidthChange);
    m_frameColor = named(new QComboBox, "FrameColor", "aktuelle Rahmenfarbe");
    // Each entry carries its colour value as item data; setFrameColour compares with that and not
    // with the name.
    for (const NamedColour& c : FrameColours)
        m_frameColor->addItem(swatch(c.value), u(c.name), c.value);
    // Must be added last, as CustomColourIndex counts on it standing right behind the standard
    // colours. Its item data holds the user's own colour and is black at first.
    m_frameColor->addItem(swatch(0), u("Benutzerdefiniert..."), 0);
    // activated is sent only for a choice made by the user, and also when the entry that is
    // already current is picked again. The dialog can thus be reopened to change the custom
    // colour, while a selection made by setFrameColour does not open it.
    connect(m_frameColor, &QComboBox::activated, this, [this](int index) {
        if (index != CustomColourIndex)
            return;
        // The dialog starts with the colour the custom entry holds at present.
        const QColor c =
            QColorDialog::getColor(colourFromValue(m_frameColor->itemData(index).toInt()), this);
        // Cancelling the dialog returns an invalid colour; the custom entry then stays selected
        // with the colour it had before.
        if (c.isValid()) {
            // Goes through the same search as any other colour. Picking pure red, 0x0000FF, in the
            // dialog therefore ends on the entry "Rot" and leaves the custom entry as it was.
            setFrameColour(valueFromColour(c));
            // Called by hand after the colour is in place, because changing the colour of the
            // custom entry while it is already selected does not change the current index.
            PagesChanged();
        }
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

// Returns the outer widget with a tab bar and a stack of three sub-pages. The first one is filled
// in below; the other two come from their own methods. Most controls also get their help number
// here through help60.
QWidget* TForm1::createOutputPage() {
    auto* outer = new QWidget;
    auto* outerColumn = compactColumn(outer, 2);
    // A tab bar over a stack rather than a tab widget: Ctrl+Tab keeps changing the pages.
    auto* tabs = named(new QTabBar, "OutputTabs");
    tabs->setDocumentMode(true);
    tabs->setExpanding(false);
    auto* stack = named(new QStackedWidget, "OutputStack");
    outerColumn->addWidget(tabs);
    outerColumn->addWidget(stack);
    // Created empty and put on the stack first; its layout and controls follow after the loop.
    auto* page = new QWidget;
    // The list is evaluated before the loop starts, so createOutputSizeTab and
    // createFurtherOutputsTab run before any control of the first sub-page exists. They cannot
    // rely on members set further down, such as m_outputformat.
    for (auto [caption, tab] :
         {std::pair{"Speichern", page}, std::pair{"Größe/Schärfe", createOutputSizeTab()},
          std::pair{"Weitere Ausgaben", createFurtherOutputsTab()}}) {
        tabs->addTab(u(caption));
        stack->addWidget(tab);
    }
    // Tabs and sub-pages are added in pairs by the same loop, so the tab index can be passed on as
    // the stack index. Both start at 0 by themselves, which needs no signal.
    connect(tabs, &QTabBar::currentChanged, stack, &QStackedWidget::setCurrentIndex);
    auto* column = compactColumn(page);
    auto* group = named(new QGroupBox(u("Speicheroptionen für geschützte Datei")), "GroupBox5",
                        "In diesem Register werden die Ausgabeeinstellungen festgelegt");
    setHelpContext(group, 13);
    auto* inner = compactColumn(group);
    inner->setSpacing(1);
    column->addWidget(group);
    column->addStretch();

    // Sets the help number and returns the widget, so the call can be wrapped around the argument
    // of addWidget. The result is a plain QWidget pointer; a control whose own type is needed
    // later has to be kept in a variable first.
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
    // All four radio buttons of this sub-page lie in the same group box, and Qt would treat them
    // as one exclusive set: choosing a file name rule would clear the chosen format. The two
    // button groups keep format and naming apart.
    auto* formatGroup = new QButtonGroup(this);
    formatGroup->addButton(saveAsOrg);
    formatGroup->addButton(saveAs);
    saveAs->setChecked(true);
    m_outputformat = named(new QComboBox, "Outputformat");
    // The entries of "saveformat", in its order.
    std::vector<const PictureFormat*> entries;
    // A negative saveFormatEntry means the format is not offered for saving. Only pointers are
    // collected, so pictureFormats() has to refer to a lasting table and not to a temporary list.
    for (const PictureFormat& format : pictureFormats())
        if (format.saveFormatEntry >= 0)
            entries.push_back(&format);
    // The table may be in another order than the entries. Formats numbered 2, 0 and 1 are listed
    // as 0, 1, 2, and as long as the numbers run from 0 without gaps or repeats, the index in the
    // box equals saveFormatEntry.
    std::sort(entries.begin(), entries.end(), [](const PictureFormat* a, const PictureFormat* b) {
        return a->saveFormatEntry < b->saveFormatEntry;
    });
    for (const PictureFormat* format : entries)
        m_outputformat->addItem(QLatin1String(format->text));
    // Selects the second entry before OutputformatChange is connected, so the handler does not run
    // during building.
    m_outputformat->setCurrentIndex(1);
    connect(m_outputformat, &QComboBox::currentIndexChanged, this, &TForm1::OutputformatChange);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(help60(saveAsOrg));
    formatRow->addWidget(help60(saveAs));
    formatRow->addWidget(m_outputformat);
    formatRow->addStretch();
    inner->addLayout(formatRow);
    inner->addWidget(
        help60(named(new QLabel(u("(im Originalformat: HEIC-Bilder als JPG)")), "heicAsJpgNote",
                     "HEIC-Bilder können nicht als HEIC geschrieben werden und "
                     "werden im Originalformat als JPG gespeichert")));

    auto* useOrgFilename = named(new QRadioButton(u("geschütztes Bild mit Präfix © speichern")),
                                 "useOrgFilename", "Präfix für konvertierte Datei festlegen");
    m_setPrefix =
        named(new QRadioButton(u("geschütztes Bild  unter neuem Namen wie folgt speichern:")),
              "setPrefix", "Präfix für konvertierte Datei festlegen");
    auto* namingGroup = new QButtonGroup(this);
    namingGroup->addButton(useOrgFilename);
    namingGroup->addButton(m_setPrefix);
    // Set before the two connections below, so neither handler is called for it. The name field is
    // disabled by hand further down to suit this choice.
    useOrgFilename->setChecked(true);
    // When the choice changes, both buttons send toggled: one is switched off and the other on.
    // The check lets only the newly chosen one act. As toggled also follows changes made by code,
    // a loaded configuration takes the same path.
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
    // Matches the starting choice, in which the name is formed with the prefix and no name of the
    // user's own is needed.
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
    // Matches the switch above, which starts unticked; useOutputPathClick is connected to later
    // changes.
    m_outputPath->setEnabled(false);
    m_outputPath->installEventFilter(this);
    auto* browse = named(new QToolButton, "SpeedButton2");
    browse->setIcon(paintedIcon(IconPicture::Browse));
    connect(browse, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    pathRow->addWidget(help60(m_outputPath), 1);
    pathRow->addWidget(browse);
    inner->addLayout(pathRow);

    inner->addWidget(
        help60(named(new QCheckBox(u("verlustfrei außerhalb des Wasserzeichens")), "JpegLossless",
                     "JPEG aus JPEG: nur die Blöcke mit Wasserzeichen werden neu "
                     "kodiert, alle anderen bleiben unverändert")));
    inner->addWidget(help60(named(label("(nur JPEG aus JPEG; die JPEG-Qualität gilt dann nicht)"),
                                  "JpegLosslessNote")));
    // This switch and the next describe successive fallbacks of the lossless mode: first the
    // original's tables are extended, and where that is not possible the blocks are coded with
    // tables calculated for the purpose.
    inner->addWidget(help60(named(
        new QCheckBox(u("Huffman-Tabellen des Originals dabei erweitern")), "JpegLosslessTables",
        "fehlen den Tabellen des Originals Codes für das Wasserzeichen, werden sie "
        "ergänzt, statt das ganze Bild mit den Standardtabellen neu zu kodieren")));
    inner->addWidget(help60(named(
        new QCheckBox(u("eigene Huffman-Tabellen, wo das nicht geht")), "JpegLosslessMakeTables",
        "lassen sich die Tabellen des Originals nicht erweitern, werden alle Blöcke ohne "
        "Verlust mit eigens berechneten Tabellen neu kodiert, statt das Bild ganz neu zu "
        "speichern")));
    inner->addWidget(
        help60(named(new QCheckBox(u("gedrehte Bilder verlustfrei aufrichten")), "JpegLosslessTurn",
                     "Bilder mit einer EXIF-Ausrichtung werden in ihren Koeffizienten gedreht, "
                     "wo das ohne Verlust geht, statt ganz neu kodiert zu werden")));
    inner->addWidget(
        help60(named(new QCheckBox(u("WebP-Dateien verlustfrei speichern")), "webpLossless",
                     "speichert WebP-Dateien ohne Verlust statt mit der "
                     "Qualität der JPEG-Einstellungen")));

    auto* markRow = new QHBoxLayout;
    markRow->setSpacing(2);
    auto* markSwitch =
        named(new QCheckBox(u("unsichtbare Kennung:")), "markInvisible",
              "bettet eine unsichtbare Kennung in die Helligkeit jedes geschützten Bildes ein; "
              "sie übersteht Neukomprimieren, Verkleinern, Aufhellen und kleine Beschnitte");
    // The limits in the tool tip concern the identifier after replacement. A placeholder such as
    // %LFDNR% contains percent signs, which are not among the permitted characters, so the field
    // itself does not restrict the input.
    auto* markId = named(new QLineEdit, "markId",
                         "bis zu 10 Zeichen aus A-Z, 0-9 und \"-\"; Platzhalter wie %LFDNR% "
                         "sind erlaubt");
    auto* markStrength =
        named(new QSpinBox, "markStrength",
              "Stärke der Kennung: 1 am unauffälligsten, 10 am widerstandsfähigsten");
    // A new spin box holds 0, which this range raises to 1, the least noticeable strength.
    markStrength->setRange(1, 10);
    // Identifier and strength belong to the switch; the log is written with or without it.
    for (QWidget* w : {static_cast<QWidget*>(markId), static_cast<QWidget*>(markStrength)}) {
        // The switch starts unticked, so both controls start disabled; from then on they follow
        // it.
        w->setEnabled(false);
        // toggled passes its state straight to setEnabled, so no handler is needed, and a switch
        // set by code takes the controls along as well.
        connect(markSwitch, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }
    markRow->addWidget(help60(markSwitch));
    markRow->addWidget(help60(markId), 1);
    markRow->addWidget(help60(label("Stärke:", markStrength)));
    markRow->addWidget(help60(markStrength));
    inner->addLayout(markRow);
    auto* logRow = new QHBoxLayout;
    logRow->setSpacing(2);
    auto* markLog = named(new QLineEdit, "markLog",
                          "CSV-Datei, in die jedes geschriebene Bild eine Zeile einträgt: Zeit, "
                          "Quelle, Ausgabe, SHA-256, Kennung, Nummer (leer: kein Protokoll)");
    logRow->addWidget(help60(label("Veröffentlichungsprotokoll:", markLog)));
    logRow->addWidget(help60(markLog), 1);
    inner->addLayout(logRow);
    // The outer widget and not the variable called page, which is only the first sub-page on the
    // stack.
    return outer;
}

// Settings of the program itself: window, saving and loading, lengths of the recent file lists and
// the limit on picture size.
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
    // No handler is connected to this box or the next one on this page; both start ticked.
    m_saveProgSettings->setChecked(true);
    m_loadLastConfig = named(
        new QCheckBox(u("Zuletzt verwendete Konfiguration beim Start laden")), "loadLastConfig",
        "beim Start die Konfiguration laden, mit der zuletzt gearbeitet wurde");
    m_loadLastConfig->setChecked(true);
    // The name and the caption point in opposite directions: by its caption, a ticked box means
    // that the hint pop-ups are no longer shown.
    m_showHints = named(new QCheckBox(u("Hinweis-Popups nicht mehr anzeigen")), "showHints",
                        "Hinweise wie diesen anzeigen oder nicht");
    connect(m_showHints, &QCheckBox::toggled, this, &TForm1::showHintsClick);
    for (QCheckBox* box : {m_stayOnTop, m_saveProgSettings, m_loadLastConfig, m_showHints}) {
        setHelpContext(box, 50);
        inner->addWidget(box);
    }

    // Builds an editable number choice with its caption for one of the two recent file lists. It
    // connects nothing, so the caller can attach the matching handler once the starting value is
    // set.
    auto maximumChoice = [&](const char* name, const char* caption) {
        auto* choice = named(new QComboBox, name);
        choice->setEditable(true);
        // Typed text is not added to the list, which would break the match between index and
        // number described below.
        choice->setInsertPolicy(QComboBox::NoInsert);
        // The entries run from 0 up to and including the largest maximum, so the index of an entry
        // is the number it shows and can be used directly as the maximum.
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
    // Connected only after both boxes exist and have their starting values, so building the page
    // does not change the lists.
    connect(m_mrumaxPic, &QComboBox::currentIndexChanged, this, &TForm1::mrumaxPicChange);
    connect(m_mrumaxConf, &QComboBox::currentIndexChanged, this, &TForm1::mrumaxConfChange);

    // The decoded-size budget: a picture with more pixels is refused before it is loaded.
    auto* budget = named(new QSpinBox, "maxMegapixels",
                         "größere Bilder werden nicht geladen; große Panoramen brauchen mehr");
    // Has to come before setValue: a new spin box ends at 99 and would cut a larger default down
    // to that.
    budget->setRange(1, 100000);
    // Set before the connection below, so building the page leaves the limit in the decoder alone.
    budget->setValue(decoding::kDefaultMaxMegapixels);
    budget->setSuffix(u(" MP"));
    setHelpContext(budget, 50);
    // Takes effect at once and for the whole program, since the limit is set by a free function
    // and not kept in this window. While a number is being typed, each intermediate value is
    // passed on too: entering 250 can set 2, 25 and then 250.
    connect(budget, &QSpinBox::valueChanged, this,
            [](int megapixels) { decoding::setMaxMegapixels(megapixels); });
    auto* budgetRow = new QHBoxLayout;
    budgetRow->addWidget(budget);
    auto* budgetText = label("Bilder bis höchstens so viele Megapixel laden", budget);
    setHelpContext(budgetText, 50);
    budgetRow->addWidget(budgetText, 1);
    inner->addLayout(budgetRow);
    return page;
}

// Selects the entry for a colour value. A standard colour is found by its item data: 0x0000FF
// selects index 9, "Rot". Anything else, such as 0x123456, is stored in the custom entry, which is
// then selected. No dialog opens, because setCurrentIndex does not send activated.
void TForm1::setFrameColour(int value) {
    // Stops before the custom entry, so a colour left there from earlier does not count as a match
    // for a standard one.
    for (int i = 0; i < CustomColourIndex; ++i) {
        if (m_frameColor->itemData(i).toInt() == value) {
            m_frameColor->setCurrentIndex(i);
            return;
        }
    }
    // Value and icon are replaced before the entry is selected, so whoever reacts to the change of
    // index already reads the new colour. If the custom entry was current before, the index does
    // not change and no such signal is sent.
    m_frameColor->setItemData(CustomColourIndex, value);
    m_frameColor->setItemIcon(CustomColourIndex, swatch(value));
    m_frameColor->setCurrentIndex(CustomColourIndex);
}
