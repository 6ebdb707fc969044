#include "app/ui/CopyRightPicMain.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/AboutDialog.h"
#include "app/ui/Application.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/Help.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/PaintedIcons.h"
#include "app/ui/StartScreen.h"
#include "app/ui/WindowGeometry.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/ABitmap.h"
#include "watermark/GraphicWatermark.h"

using tessarin::SettingKey;
using tessarin::SettingType;

namespace tessarin {

int roundHalfToEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return int(floor) + 1;
    if (fraction < 0.5)
        return int(floor);
    return std::fmod(floor, 2.0) == 0.0 ? int(floor) : int(floor) + 1;
}

MainWindowMetrics mainWindowMetrics(double dotsPerInch) {
    MainWindowMetrics m;
    m.scale = dotsPerInch / 96.0;
    m.width = roundHalfToEven(MainWindowMetrics::DesignWidth * m.scale);
    m.tabWidth = roundHalfToEven(MainWindowMetrics::DesignTabWidth * m.scale);
    m.pageHeight = roundHalfToEven(MainWindowMetrics::DesignPageHeight * m.scale);
    if (dotsPerInch > 96.0)
        m.toolBarFontSize = 9;
    return m;
}

int transparencyPercent(int opacity) {
    return 100 - roundHalfToEven(opacity / 2.55);
}

QColor colourFromValue(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int valueFromColour(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

} // namespace tessarin

using namespace tessarin;

namespace {

constexpr int MarginMaximum = 1000;
constexpr int ToolButtonHeight = 37;
constexpr int AnchorButtonSize = 20;

const char* const MissingGraphicMessage =
    "Bilddatei für Grafikwasserzeichen nicht gefunden, Einstellung wird gelöscht!";
const char* const SavingMessage = "Einstellungen werden gespeichert.";
const char* const SaveFailedQuestion =
    "Die Einstellungen konnten nicht gespeichert werden. Programm trotzdem beenden?";

QString u(const char* text) {
    return QString::fromUtf8(text);
}

template <class W> W* named(W* widget, const char* name, const char* hint = nullptr) {
    widget->setObjectName(QLatin1String(name));
    if (hint)
        widget->setToolTip(u(hint));
    return widget;
}

// A file dialog keeps the name typed or chosen at its last use, and selectFile()
// cannot take an empty one: clear its name field and its lists by hand.
void clearChosenFile(QFileDialog& dialog) {
    for (QLineEdit* name : dialog.findChildren<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->clearSelection();
}

// The page control's tabs: flat buttons of one fixed width, the selected one
// pressed and the one under the mouse raised. The text uses the whole width, as
// a fixed tab width leaves no room for the padding of ordinary tabs.
class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(QWidget* parent) : QTabBar(parent) {
        setExpanding(false);
        setElideMode(Qt::ElideNone);
        setDrawBase(false);
        setMouseTracking(true);
    }
    void setTabWidth(int width) {
        m_width = width;
        updateGeometry();
        // QTabBar lays its tabs out again only when told that their sizes changed.
        setIconSize(iconSize());
    }

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        size.setWidth(m_width);
        return size;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void mouseMoveEvent(QMouseEvent* event) override {
        setHover(tabAt(event->position().toPoint()));
        QTabBar::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        setHover(-1);
        QTabBar::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int i = 0; i < count(); ++i) {
            const QRect rect = tabRect(i).adjusted(1, 1, -1, -1);
            QStyleOptionToolButton option;
            option.initFrom(this);
            option.rect = rect;
            option.state &= ~(QStyle::State_Sunken | QStyle::State_Raised | QStyle::State_On |
                              QStyle::State_MouseOver);
            const bool selected = i == currentIndex();
            if (selected)
                option.state |= QStyle::State_Sunken | QStyle::State_On;
            else if (i == m_hover)
                option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
            if (selected || i == m_hover)
                style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
            // A caption wider than its tab is set a little narrower rather than cut.
            QFont font = this->font();
            const int needed =
                QFontMetrics(font).horizontalAdvance(QString(tabText(i)).remove(QLatin1Char('&')));
            if (needed > rect.width() - 2)
                font.setStretch(std::max(70, 100 * (rect.width() - 2) / needed));
            painter.setFont(font);
            style()->drawItemText(&painter, rect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                                  isTabEnabled(i), tabText(i), QPalette::ButtonText);
        }
    }

private:
    void setHover(int index) {
        if (index != m_hover) {
            m_hover = index;
            update();
        }
    }

    int m_width = MainWindowMetrics::DesignTabWidth;
    int m_hover = -1;
};

class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent) : QTabWidget(parent), m_bar(new PageTabBar(this)) {
        setTabBar(m_bar);
        setUsesScrollButtons(false);
    }
    void setTabWidth(int width) { m_bar->setTabWidth(width); }

private:
    PageTabBar* m_bar;
};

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

// Section and key names compare without regard to case.
QString bindingName(const SettingKey& key) {
    return QString::fromLatin1(key.section).toLower() + QLatin1Char('/') + key.name().toLower();
}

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

// ---------------------------------------------------------------------------

UpDown::UpDown(QLineEdit* associate, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_associate(associate), m_minimum(minimum), m_maximum(maximum),
      m_position(minimum) {
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(14, 10);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up, &QToolButton::clicked, this, [this] { setPosition(m_position + 1); });
    connect(down, &QToolButton::clicked, this, [this] { setPosition(m_position - 1); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up);
    layout->addWidget(down);
}

void UpDown::setPosition(int position) {
    m_position = clampToRange(position, m_minimum, m_maximum);
    const QString text = QString::number(m_position);
    if (m_associate->text() != text)
        m_associate->setText(text);
}

// ---------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setHelpContext(this, 1);
    // The main window's own help handling sends it to the topic of its extra pages
    // once any help has been asked for in it.
    setHelpContextAfterRequest(this, 65);

    // The layout follows the screen's dots per inch.
    const QScreen* screen = this->screen();
    m_metrics = mainWindowMetrics(screen ? screen->logicalDotsPerInch() : 96.0);
    // The pages are laid out for a window of fixed width; a font of known width
    // keeps their captions inside it (fontconfig gives Arial's metric twin).
    QFont windowFont(QStringLiteral("Arial"));
    windowFont.setPointSize(MainWindowMetrics::DesignFontSize);
    setFont(windowFont);

    createActions();
    createMenu();
    createToolBar();
    createPages();
    createBindings();
    createOpenPictureDialog();

    // The enlargement filter starts at its first entry.
    m_stretchfilter->setCurrentIndex(0);
    m_batchRunning = false;
    setWindowTitle(u(ApplicationTitle));
    m_watermarkPicPath = programFolder();
    m_configurationName = u(StandardConfiguration);
    m_settingsLoaded = false;
    m_workingPicturePath.clear();
    m_workingPictureFormat.clear();
    if (m_outputPath->text().isEmpty())
        showOutputPath(u(OutputPathHint));
    m_startScreenDone = false;

    // The recent-file lists live in "Standard.ini" whatever configuration is in use.
    const QString standard = programFile(u(StandardConfiguration));
    m_mruPics.load(standard);
    m_mruConfig.load(standard);
    createRecentMenus();

    // Before the window is ever shown, so the style is right from the start.
    ReadAlwaysOnTop(programFile(m_configurationName), *this);

    if (m_lastPictureFolder.isEmpty())
        m_lastPictureFolder = programFolder();

    m_textFont = QFont(QStringLiteral("Arial"));
    m_fontSize = 10;
    m_textFont.setPointSize(m_fontSize);
    m_fontColor = valueFromColour(QColor(255, 255, 0));
    updateFontLabel();
    setTransparentColour(m_transparentColor);

    fitToContent();
}

TForm1::~TForm1() {
    // The recent-file lists write themselves when they go; a failure here has no one
    // left to report to.
    try {
        const QString standard = programFile(u(StandardConfiguration));
        m_mruPics.store(standard);
        m_mruConfig.store(standard);
    } catch (...) {
    }
}

void TForm1::setWindows(const Windows& windows) {
    m_windows = windows;
}

// --- Menu and tool bar -----------------------------------------------------

void TForm1::createActions() {
    auto action = [this](const char* name, const char* caption, auto slot,
                         QKeySequence shortcut = {}, bool enabled = true) {
        auto* a = new QAction(u(caption), this);
        a->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_bildOeffnen1 = action("Bildoeffnen1", "Bild öffnen", &TForm1::SelectPictureClick,
                            QKeySequence(Qt::CTRL | Qt::Key_O));
    m_schlieen1 = action("Schlieen1", "Bildfenster schließen", &TForm1::Schlieen1Click, {}, false);
    m_speichern1 = action("Speichern1", "Bild speichern", &TForm1::Speichern1Click,
                          QKeySequence(Qt::CTRL | Qt::Key_S), false);
    m_speichernunter1 =
        action("Speichernunter1", "Bild speichern unter", &TForm1::Speichernunter1Click, {}, false);
    m_einstellungenladen1 =
        action("Einstellungenladen1", "Konfiguration &laden", &TForm1::Einstellungenladen1Click);
    m_einstellungenspeichern1 = action("Einstellungenspeichern1", "&Konfiguration speichern",
                                       &TForm1::Einstellungenspeichern1Click);
    m_einstellungenspeichernunter1 =
        action("Einstellungenspeichernunter1", "Konfiguration &speichern unter",
               &TForm1::Einstellungenspeichernunter1Click);
    m_beenden1 = action("Beenden1", "Beenden", &TForm1::Beenden1Click,
                        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_X));
    m_createWatermark1 =
        action("CreateWatermark1", "in aktuelles Bild einfügen", &TForm1::CreateWatermarkClick,
               QKeySequence(Qt::CTRL | Qt::Key_E), false);
    m_wizard1 = action("Wizard1", "vollautomatisch in &Gruppe von Bildern einfügen",
                       &TForm1::Wizard1Click, QKeySequence(Qt::CTRL | Qt::Key_G));

    // A checkable entry flips its mark before triggered() arrives, so the two
    // view entries act on toggled()/triggered() with the mark already set.
    m_einstellungen1 = new QAction(u("Einstellungen"), this);
    m_einstellungen1->setObjectName(QStringLiteral("Einstellungen1"));
    m_einstellungen1->setCheckable(true);
    m_einstellungen1->setChecked(true);
    connect(m_einstellungen1, &QAction::toggled, this, &TForm1::applySettingsPages);

    m_bildvorschau1 = new QAction(u("Bildvorschau"), this);
    m_bildvorschau1->setObjectName(QStringLiteral("Bildvorschau1"));
    m_bildvorschau1->setCheckable(true);
    m_bildvorschau1->setChecked(false);
    connect(m_bildvorschau1, &QAction::triggered, this, &TForm1::BildvorschauClick);

    m_hilfe2 = action("Hilfe2", "Hilfe", &TForm1::Hilfe2Click, QKeySequence(Qt::Key_F1));
    m_programminfo1 = action("Programminfo1", "&Programminfo", &TForm1::Programminfo1Click);
}

void TForm1::createMenu() {
    m_dateiMenu = menuBar()->addMenu(u("&Datei"));
    m_dateiMenu->setObjectName(QStringLiteral("Datei1"));
    setHelpContext(m_dateiMenu, 5);
    m_dateiMenu->addAction(m_bildOeffnen1);
    // "Bild erneut öffnen" goes in before recentPicturesAnchor().
    m_dateiMenu->addAction(m_schlieen1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_speichern1);
    m_dateiMenu->addAction(m_speichernunter1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_einstellungenladen1);
    // "Konfiguration erneut laden" goes in before recentConfigurationsAnchor().
    m_dateiMenu->addAction(m_einstellungenspeichern1);
    m_dateiMenu->addAction(m_einstellungenspeichernunter1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_beenden1);

    QMenu* watermark = menuBar()->addMenu(u("&Wasserzeichen"));
    watermark->setObjectName(QStringLiteral("Wasserzeichen1"));
    setHelpContext(watermark, 6);
    watermark->addAction(m_createWatermark1);
    watermark->addAction(m_wizard1);

    QMenu* view = menuBar()->addMenu(u("&Ansicht"));
    view->setObjectName(QStringLiteral("Ansicht1"));
    setHelpContext(view, 7);
    view->addAction(m_einstellungen1);
    view->addAction(m_bildvorschau1);

    QMenu* help = menuBar()->addMenu(u("&Hilfe"));
    help->setObjectName(QStringLiteral("Hilfe1"));
    setHelpContext(help, 8);
    help->addAction(m_hilfe2);
    help->addAction(m_programminfo1);
}

void TForm1::createToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    QFont barFont = m_toolBar->font();
    barFont.setPointSize(m_metrics.toolBarFontSize);
    m_toolBar->setFont(barFont);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    auto button = [this](const char* name, const char* caption, const QIcon& icon, bool enabled) {
        auto* b = new QToolButton(m_toolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(u(caption));
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedHeight(ToolButtonHeight);
        b->setEnabled(enabled);
        m_toolBar->addWidget(b);
        return b;
    };

    m_openButton = button("ToolButton1", "Öffnen", paintedIcon(IconPicture::Open), true);
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* none = m_popupMenu1->addAction(u("<kein Eintrag>"));
    none->setObjectName(QStringLiteral("keinEintrag1"));
    connect(m_popupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    m_openButton->setMenu(m_popupMenu1);
    m_openButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_openButton, &QToolButton::clicked, this, &TForm1::SelectPictureClick);

    m_insertButton = button("ToolButton2", "Einfügen", paintedIcon(IconPicture::Insert), false);
    connect(m_insertButton, &QToolButton::clicked, this, &TForm1::CreateWatermarkClick);
    m_undoButton = button("ToolButton3", "Rückgängig", paintedIcon(IconPicture::Undo), false);
    connect(m_undoButton, &QToolButton::clicked, this, &TForm1::UndoWatermarkClick);
    m_settingsButton =
        button("ToolButton4", "Einstellungen", paintedIcon(IconPicture::Settings), true);
    connect(m_settingsButton, &QToolButton::clicked, this, &TForm1::ShowSettingsClick);
    button("ToolButton5", "", QIcon(), false);
}

// --- Pages ---------------------------------------------------------------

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

// --- Settings bound to the controls ------------------------------------------

void TForm1::bind(const char* section, const char* key, Binding binding) {
    const SettingKey& k = setting(section, key);
    m_bindings.insert(bindingName(k), std::move(binding));
}

void TForm1::bindCheck(const char* key, QCheckBox* box) {
    bind(SettingsSection, key,
         {[box] { return QVariant(box->isChecked()); },
          [box](const QVariant& v) { box->setChecked(v.toBool()); }});
}

void TForm1::bindToggle(const char* key, QToolButton* button) {
    // Only the down state: its click handler does not run.
    bind(SettingsSection, key,
         {[button] { return QVariant(button->isChecked()); },
          [button](const QVariant& v) { button->setChecked(v.toBool()); }});
}

void TForm1::bindRadio(const char* key, QRadioButton* button) {
    // The partner in the button group goes off by itself; the selected one cannot be
    // switched off on its own.
    bind(SettingsSection, key,
         {[button] { return QVariant(button->isChecked()); },
          [button](const QVariant& v) {
              if (v.toBool())
                  button->setChecked(true);
          }});
}

void TForm1::bindChoice(const char* key, QComboBox* choice) {
    bind(SettingsSection, key,
         {[choice] { return QVariant(choice->currentIndex()); },
          [choice](const QVariant& v) { choice->setCurrentIndex(v.toInt()); }});
}

void TForm1::bindSlider(const char* key, QSlider* slider) {
    bind(SettingsSection, key,
         {[slider] { return QVariant(slider->value()); },
          [slider](const QVariant& v) { slider->setValue(v.toInt()); }});
}

void TForm1::bindMargin(const char* key, UpDown* spin) {
    bind(SettingsSection, key,
         {[spin] { return QVariant(spin->position()); },
          [spin](const QVariant& v) { spin->setPosition(v.toInt()); }});
}

void TForm1::bindField(const char* key, QLineEdit* field) {
    bind(SettingsSection, key,
         {[field] { return QVariant(field->text()); },
          [field](const QVariant& v) { field->setText(v.toString()); }});
}

void TForm1::bindMemo(const char* key, QPlainTextEdit* memo) {
    bind(SettingsSection, key,
         {[memo] {
              const QString text = memo->toPlainText();
              return QVariant(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
          },
          [memo](const QVariant& v) {
              memo->setPlainText(v.toStringList().join(QLatin1Char('\n')));
          }});
}

void TForm1::createBindings() {
    auto check = [this](const char* name) { return findChild<QCheckBox*>(QLatin1String(name)); };
    auto radio = [this](const char* name) { return findChild<QRadioButton*>(QLatin1String(name)); };
    auto button = [this](const char* name) { return findChild<QToolButton*>(QLatin1String(name)); };
    auto spin = [this](const char* name) { return findChild<UpDown*>(QLatin1String(name)); };

    // Window section of the main window.
    for (const char* key : {"top", "left", "mainwidth", "mainheight"}) {
        const SettingKey* k = &setting(MainWindowSection, key);
        bind(MainWindowSection, key,
             {[this, k] { return windowGeometryValue(this, *k); },
              [this, k](const QVariant& v) { applyWindowGeometryValue(this, *k, v); }});
    }
    bind(MainWindowSection, "showsettings",
         {[this] { return QVariant(m_einstellungen1->isChecked()); },
          [this](const QVariant& v) { m_einstellungen1->setChecked(v.toBool()); }});

    // Section "Settings".
    bindCheck("alwaysontop", m_stayOnTop);
    bindCheck("savesettings", m_saveProgSettings);
    bindCheck("showhints", m_showHints);
    bindRadio("saveas", radio("saveAs"));
    bindRadio("saveasorg", radio("saveAsOrg"));
    bindChoice("saveformat", m_outputformat);
    bindRadio("useorgfilename", radio("useOrgFilename"));
    bindRadio("useuserprefix", m_setPrefix);
    bindField("newprotectedname", m_userPrefix);
    bindCheck("autosavepic", check("autosave"));
    bindCheck("useoutputpath", m_useOutputPath);
    bind(SettingsSection, "outputpath",
         {[this] { return QVariant(m_outputPath->text()); },
          [this](const QVariant& v) { showOutputPath(v.toString()); }});
    bind(SettingsSection, "watermarkpicpath",
         {[this] { return QVariant(m_watermarkPicPath); },
          [this](const QVariant& v) { m_watermarkPicPath = v.toString(); }});
    bindCheck("usetransparentcolor", check("useTransparentColor"));
    bind(SettingsSection, "transparentcolor",
         {[this] { return QVariant(m_transparentColor); },
          [this](const QVariant& v) { setTransparentColour(v.toInt()); }});
    bind(SettingsSection, "transparentcolorV",
         {[this] { return QVariant(m_transparentColorV); },
          [this](const QVariant& v) { m_transparentColorV = v.toInt(); }});
    bindCheck("adjustwatermarkSize", check("adjustWatermarkSize"));
    {
        QRadioButton* proportional = radio("proportionalWatermark");
        QRadioButton* same = radio("NotProportionalWatermark");
        // One key for the pair: off selects "gleiche Größe".
        bind(SettingsSection, "adjustwatermarkSizeProp",
             {[proportional] { return QVariant(proportional->isChecked()); },
              [proportional, same](const QVariant& v) {
                  (v.toBool() ? proportional : same)->setChecked(true);
              }});
    }
    bindChoice("stretchfilter", m_stretchfilter);
    bind(SettingsSection, "lfdnr",
         {[this] { return QVariant(m_lfdnr); },
          // The field always shows the number, also after an insert advanced it.
          [this](const QVariant& v) { setRunningNumber(v.toInt()); }});
    bindCheck("createframe", check("doCreateFrame"));
    bindField("frameborder", m_frameWidth);
    bind(SettingsSection, "framecolor",
         {[this] { return m_frameColor->currentData(); },
          [this](const QVariant& v) { setFrameColour(v.toInt()); }});
    bindChoice("pngfilter", m_pngFilter);
    bindMemo("jpegcomment", findChild<QPlainTextEdit*>(QStringLiteral("JPEGText")));
    bindCheck("usejpegcomment", check("useJPEGComment"));
    bindCheck("preserveiptc", check("preserveIPTC"));
    bindCheck("usealphakey", check("transparent"));
    bind(SettingsSection, "graphicpath",
         {[this] { return QVariant(m_lastPictureFolder); },
          [this](const QVariant& v) { m_lastPictureFolder = v.toString(); }});
    bindCheck("createthumbnails.single", check("createThumbnails"));
    bindChoice("mrumax.pic", m_mrumaxPic);
    bindChoice("mrumax.conf", m_mrumaxConf);
    bindCheck("showtext", check("ShowText"));
    bindCheck("showpic", check("ShowPic"));
    bindMemo("text", m_copyRight);

    bind(SettingsSection, "font.name",
         {[this] { return QVariant(m_textFont.family()); },
          [this](const QVariant& v) {
              m_textFont.setFamily(v.toString());
              updateFontLabel();
          }});
    bind(SettingsSection, "font.color",
         {[this] { return QVariant(m_fontColor); },
          [this](const QVariant& v) { m_fontColor = v.toInt(); }});
    bind(SettingsSection, "font.size",
         {[this] { return QVariant(m_fontSize); },
          [this](const QVariant& v) {
              m_fontSize = v.toInt();
              updateFontLabel();
          }});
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
        bind(SettingsSection, s.key,
             {[this, s] { return QVariant((m_textFont.*s.get)()); },
              [this, s](const QVariant& v) { (m_textFont.*s.set)(v.toBool()); }});
    }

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
    for (const auto& a : textAnchors)
        bindToggle(a[0], button(a[1]));
    for (const auto& a : picAnchors)
        bindToggle(a[0], button(a[1]));
    bindCheck("text.tile", check("TextTile"));
    bindCheck("pic.tile", check("PicTile"));
    static const char* const margins[][2] = {
        {"texttop.add", "TxtTop"},     {"textbottom.add", "TxtBottom"},
        {"textright.add", "TxtRight"}, {"textleft.add", "TxtLeft"},
        {"pictop.add", "PicTop"},      {"picbottom.add", "PicBottom"},
        {"picright.add", "PicRight"},  {"picleft.add", "PicLeft"},
    };
    for (const auto& m : margins)
        bindMargin(m[0], spin(m[1]));
    bindSlider("texttransparency", m_textTransparenz);
    bindSlider("pictransparency", m_picTransparenz);
    bind(SettingsSection, "picfile.name",
         {[this] { return QVariant(m_picFileName); },
          [this](const QVariant& v) { m_picFileName = v.toString(); }});
}

WatermarkSettings* TForm1::ownerOf(const SettingKey& key) const {
    WatermarkSettings* window = nullptr;
    switch (key.owner) {
    case SettingOwner::MainWindow:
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
    return window ? window : const_cast<MemorySettings*>(&m_detached);
}

QVariant TForm1::value(const SettingKey& key) const {
    if (WatermarkSettings* owner = ownerOf(key))
        return owner->value(key);
    const auto it = m_bindings.constFind(bindingName(key));
    if (it == m_bindings.constEnd())
        throw std::logic_error(std::string("the main window holds no setting ") + key.section +
                               "/" + key.key);
    return it->get();
}

void TForm1::setValue(const SettingKey& key, const QVariant& value) {
    if (WatermarkSettings* owner = ownerOf(key)) {
        owner->setValue(key, value);
        return;
    }
    const auto it = m_bindings.constFind(bindingName(key));
    if (it == m_bindings.constEnd())
        throw std::logic_error(std::string("the main window holds no setting ") + key.section +
                               "/" + key.key);

    // What a control makes of a value, the same rules as MemorySettings.
    QVariant v;
    switch (key.type) {
    case SettingType::Boolean:
        v = value.toBool();
        break;
    case SettingType::Integer:
    case SettingType::Colour:
        if (key.readAsText && value.typeId() == QMetaType::QString)
            v = spinValueFromText(value.toString(), key.minimum, key.maximum);
        else if (key.hasRange())
            v = clampToRange(value.toInt(), key.minimum, key.maximum);
        else
            v = value.toInt();
        break;
    case SettingType::Text:
        v = value.toString();
        break;
    case SettingType::Lines:
        v = value.toStringList();
        break;
    }
    it->set(v);
}

// --- Start, configuration, exit ---------------------------------------------

void TForm1::startScreenEnded() {
    m_startScreenDone = true;
    show();
}

void TForm1::setVisible(bool visible) {
    // The first showing loads the configuration before the window reaches the screen,
    // so it appears with its settings and its stay-on-top style in place.
    if (visible && !m_firstShowingStarted) {
        m_firstShowingStarted = true;
        firstShowing();
    }
    QMainWindow::setVisible(visible);
}

void TForm1::firstShowing() {
    BusyMessageHold hold(programBusyMessage());
    m_pages->setCurrentIndex(0);
    try {
        LoadConfiguration(m_configurationName);
    } catch (const std::exception& e) {
        showException(this, e);
    }
    if (m_lastPictureFolder.isEmpty())
        m_lastPictureFolder = programFolder();
    m_settingsLoaded = true;
}

void TForm1::LoadConfiguration(const QString& fileName) {
    m_configurationName = QFileInfo(fileName).fileName();
    const QString path = programFile(m_configurationName);
    {
        BusyMessageHold hold(programBusyMessage());
        ReadSettings(path, *this);
        ReadAlwaysOnTop(path, *this);
        if (m_windows.wizard)
            m_windows.wizard->readOptions(path);
        else
            ReadWizardSettings(path, *this);
        m_outputFormat = m_outputformat->currentText();
        m_mruConfig.add(m_configurationName);
        SetTransparenceAndSize();
        if (m_windows.jpeg)
            m_windows.jpeg->refreshQualityLabel();
        TextTransparenzChange();
        PicTransparenzChange();
        // The maxima took effect when their choices were set.
        setRunningNumber(m_lfdnr);
        if (!m_picFileName.isEmpty()) {
            if (QFileInfo::exists(m_picFileName)) {
                loadWatermarkGraphic(m_picFileName);
                SetTransparenceAndSize();
            } else {
                showInformation(this, u(MissingGraphicMessage));
                m_picFileName.clear();
            }
        }
    }
    redrawAnchorMarkers();
}

bool TForm1::loadWatermarkGraphic(const QString& path) {
    // Loaded beside the graphic in use, which stays when the file cannot be read.
    tessarin::Picture graphic;
    QString format;
    std::unique_ptr<ImageMetadata> ownMetadata;
    if (!LoadPicture(path, graphic, format, ownMetadata, &programBusyMessage()) ||
        graphic.isEmpty())
        return false;
    m_image1->setPicture(graphic);
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    applyStaysOnTop(false);
    if (m_windows.preview)
        m_windows.preview->close();
    if (!saveAtExit()) {
        event->ignore();
        applyStaysOnTop(m_stayOnTop->isChecked());
        return;
    }
    event->accept();
    emit closed();
}

bool TForm1::saveAtExit() {
    try {
        if (m_saveProgSettings->isChecked()) {
            BusyMessage& busy = programBusyMessage();
            // A hold left over from an interrupted operation would keep the message
            // from closing and leave it on screen after the program.
            busy.setHoldOpen(false);
            busy.ShowBusyMessage(u(SavingMessage));
            BusyMessageCloser closer(busy);
            const QString path = programFile(m_configurationName);
            WriteSettings(path, *this);
            if (m_windows.wizard)
                m_windows.wizard->writeOptions(path);
            else
                WriteWizardSettings(path, *this);
        } else {
            WriteSaveSettingsFlag(programFile(u(StandardConfiguration)), *this);
        }
        return true;
    } catch (const std::exception& e) {
        // Ending silently would lose the settings; staying open for good would trap
        // the user while the folder is not writable. The user decides.
        showException(this, e);
        return askQuestion(this, u(SaveFailedQuestion));
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        QWidget* progress = m_windows.progress;
        if (progress && progress->isVisible()) {
            progress->raise();
            progress->activateWindow();
        }
    }
    QMainWindow::changeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_image1) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (m_sonde->isChecked())
                SondeActiveClick();
            else
                Image1DblClick();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_sonde->isChecked())
            Image1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (settingsPageEvent(watched, event)) {
        return true;
    } else if (watched == m_lfdnrLabel && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Control characters (backspace, Ctrl+V and the like) pass; printable ones
        // other than digits do not.
        if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F &&
            !(text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Menu and tool bar handlers ---------------------------------------------

void TForm1::Schlieen1Click() {
    if (m_windows.preview)
        m_windows.preview->close();
}

void TForm1::BildvorschauClick() {
    if (!m_windows.preview)
        return;
    if (m_bildvorschau1->isChecked())
        m_windows.preview->show();
    else
        m_windows.preview->close();
}

void TForm1::Beenden1Click() {
    close();
}

void TForm1::ShowSettingsClick() {
    m_einstellungen1->toggle();
}

void TForm1::Programminfo1Click() {
    if (m_windows.about)
        m_windows.about->exec();
}

void TForm1::Wizard1Click() {
    if (m_batchRunning)
        return;
    m_batchRunning = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{m_batchRunning};
    QDir::setCurrent(programFolder());
    if (m_windows.wizard)
        m_windows.wizard->exec();
}

void TForm1::applySettingsPages(bool shown) {
    m_pages->setVisible(shown);
    m_pages->setFixedHeight(shown ? m_metrics.pageHeight : 0);
    fitToContent();
}

void TForm1::fitToContent() {
    // The window sizes itself to its tool bar and, when shown, its pages.
    const int pages = m_einstellungen1->isChecked() ? m_metrics.pageHeight : 0;
    setFixedSize(m_metrics.width,
                 menuBar()->sizeHint().height() + m_toolBar->sizeHint().height() + pages);
}

void TForm1::applyStaysOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing the flags of a shown window hides it.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show();
}

QFont TForm1::textFont() const {
    QFont font = m_textFont;
    // A size the font cannot take (0 or less from a hand-edited file) keeps the
    // default size; the setting itself stays as it was read.
    if (m_fontSize > 0)
        font.setPointSize(m_fontSize);
    return font;
}

QColor TForm1::textColor() const {
    return colourFromValue(m_fontColor);
}

void TForm1::setTransparentColour(int value) {
    m_transparentColor = value;
    QPalette palette = m_transparentColorField->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colourFromValue(value));
    m_transparentColorField->setPalette(palette);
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

// --- The graphic page ---------------------------------------------------------

void TForm1::createOpenPictureDialog() {
    m_openPictureDialog = new TOpenPictureDialog(this);
}

QFileDialog* TForm1::openPictureDialog() const {
    return m_openPictureDialog;
}

const tessarin::Picture& TForm1::watermarkGraphic() const {
    return m_image1->picture();
}

tessarin::ComposeHooks TForm1::composeHooks() {
    ComposeHooks hooks;
    hooks.refreshPreview = [this] {
        if (m_windows.preview && m_windows.preview->isVisible())
            m_windows.preview->ApplyFitOrZoom();
    };
    hooks.processMessages = [] { QCoreApplication::processEvents(); };
    hooks.autoSave = [this] { Speichern1Click(); };
    return hooks;
}

void TForm1::Image1DblClick() {
    QFileDialog& dialog = *m_openPictureDialog;
    clearChosenFile(dialog);
    const QDir startFolder = dialog.directory();
    struct RestoreFolder {
        QFileDialog& dialog;
        QDir folder;
        ~RestoreFolder() { dialog.setDirectory(folder); }
    } restore{dialog, startFolder};
    // An empty folder setting means where the setting starts: the program folder.
    dialog.setDirectory(m_watermarkPicPath.isEmpty() ? programFolder() : m_watermarkPicPath);
    const QString file = runFileDialog(dialog);
    if (file.isEmpty())
        return;
    // The settings name the new file only once it has loaded, so they never point at
    // a graphic the page does not show.
    if (!loadWatermarkGraphic(file)) {
        showInformation(this, u("Diese Datei kann nicht gelesen werden, unbekannter Dateityp!"));
        return;
    }
    QString folder = QFileInfo(file).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_watermarkPicPath = folder;
    m_picFileName = file;
    SetTransparenceAndSize();
}

void TForm1::SetTransparenceAndSize() {
    const bool keyed = m_transparent->isChecked();
    m_useTransparentColor->setEnabled(keyed);
    m_sonde->setEnabled(keyed);
    // A probe left down on a disabled button would go on taking colours.
    if (!keyed && m_sonde->isChecked())
        m_sonde->setChecked(false);
    m_image1->setTransparent(keyed);

    const QSize graphic = m_image1->picture().size();
    m_groupBox3->setTitle(u("Eigenschaften (") + QString::number(graphic.width()) +
                          QLatin1Char('x') + QString::number(graphic.height()) + QLatin1Char(')'));
    double w = graphic.width();
    double h = graphic.height();
    FitSize(w, h, m_panel2->width() - 5, m_panel2->height() - 5);
    const int width = roundToInt(w);
    const int height = roundToInt(h);
    m_image1->setGeometry(m_panel2->width() / 2 - width / 2, m_panel2->height() / 2 - height / 2,
                          width, height);
}

void TForm1::sondeClick() {
    if (m_sonde->isChecked())
        m_image1->setCursor(Qt::CrossCursor);
    else
        m_image1->unsetCursor();
}

void TForm1::Image1MouseMove(const QPoint& position) {
    if (!m_sonde->isChecked())
        return;
    const tessarin::Picture& graphic = m_image1->picture();
    const std::optional<QPoint> pixel = ProbePixel(position, m_image1->size(), graphic.size());
    if (!pixel)
        return;
    if (m_probeCopy.isNull() || m_probeSource != graphic.bitmap().cacheKey()) {
        m_probeCopy = TABitmap(graphic.bitmap()).image();
        m_probeSource = graphic.bitmap().cacheKey();
    }
    const TABitmap probe(m_probeCopy);
    const quint32 key = probe.GetPixelKey(pixel->x(), pixel->y());
    setTransparentColour(colourValueFromKey(key));
    m_transparentColorV = qint32(key);
}

void TForm1::SondeActiveClick() {
    m_sonde->setChecked(false);
    m_image1->picture().setTransparentColor(colourFromValue(m_transparentColor).rgb());
}

void TForm1::adjustWatermarkSizeClick() {
    const bool on = m_adjustWatermarkSize->isChecked();
    m_proportionalWatermark->setEnabled(on);
    m_notProportionalWatermark->setEnabled(on);
    m_stretchfilter->setEnabled(on);
}

void TForm1::StretchfilterChange() {
    if (m_stretchfilter->currentIndex() == 0)
        m_stretchfilter->setEditText(m_stretchfilter->itemText(0));
}

// --- Opening a picture and what the preview window changes here ----------------

void TForm1::SelectPictureClick() {
    if (m_batchRunning || !m_openPictureDialog)
        return;
    QFileDialog& dialog = *m_openPictureDialog;
    if (!m_lastPictureFolder.isEmpty())
        dialog.setDirectory(m_lastPictureFolder);
    clearChosenFile(dialog);
    QString file;
    try {
        file = runFileDialog(dialog);
    } catch (const std::exception&) {
        // A failure inside the dialog counts as a cancel.
        return;
    }
    if (file.isEmpty())
        return;
    if (openPictureFile(file))
        m_lastPictureFolder = QFileInfo(file).absolutePath();
}

bool TForm1::openPictureFile(const QString& file) {
    TForm2* preview = m_windows.preview;
    if (!preview)
        return false;
    QString format;
    bool loaded = false;
    try {
        loaded = LoadPicture(file, preview->image()->picture(), format, m_workingMetadata,
                             &programBusyMessage());
    } catch (const std::exception& e) {
        showException(this, e);
        return false;
    }
    if (!loaded) {
        showInformation(this, u("Diese Datei kann nicht gelesen werden, unbekannter Dateityp!"));
        return false;
    }
    m_workingPicturePath = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    m_workingPictureFormat = format;
    m_mruPics.add(m_workingPicturePath);
    preview->show();
    QCoreApplication::processEvents();
    preview->ApplyFitOrZoom();
    preview->BuildFolderList(m_workingPicturePath);
    preview->RefreshPreviewState();
    return true;
}

void TForm1::setWorkingPicture(const QString& path, const QString& format) {
    m_workingPicturePath = path;
    m_workingPictureFormat = format;
}

void TForm1::setPreviewMarked(bool marked) {
    m_bildvorschau1->setChecked(marked);
}

void TForm1::setPreviewCloseEnabled(bool enabled) {
    m_schlieen1->setEnabled(enabled);
}

void TForm1::enablePictureCommands() {
    for (QAction* command : {m_createWatermark1, m_speichern1, m_speichernunter1})
        command->setEnabled(true);
    for (QToolButton* button : {m_insertButton, m_undoButton})
        button->setEnabled(true);
}

bool TForm1::alwaysOnTop() const {
    return m_stayOnTop->isChecked();
}

void TForm1::setAlwaysOnTop(bool on) {
    // The box's own handler applies the window style.
    m_stayOnTop->setChecked(on);
}
