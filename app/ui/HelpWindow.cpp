#include "app/ui/HelpWindow.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/ui/Help.h"

// Outside every namespace: the macro declares the resource's initialiser where it stands.
static void initHelpResources() {
    // The pages live in the static GUI library, whose resource object the linker would
    // leave out unless something names it.
    Q_INIT_RESOURCE(help);
}

namespace {

const int TopicNumbers[] = {1,  2,  4,  5,  6,  7,  8,  10, 11, 12,
                            13, 14, 16, 17, 24, 27, 50, 60, 65, 66};

QString topicResource(int topic) {
    return QStringLiteral(":/help/topic%1.html").arg(topic);
}

// F1 anywhere: the topic of the control that has the focus. The key is taken before a
// shortcut of the same key (the main window's "Hilfe" entry) can claim it.
class HelpKey : public QObject {
public:
    explicit HelpKey(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        // The window system's own objects pass the key on to the focused control.
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (!key->isAutoRepeat())
            tessarin::requestHelpFor(static_cast<QWidget*>(watched));
        return true;
    }
};

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    initHelpResources();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tessarin - Hilfe"));
    resize(600, 520);

    auto* contents = new QPushButton(QStringLiteral("&Inhalt"), this);
    contents->setObjectName(QStringLiteral("HelpContents"));
    m_back = new QPushButton(QStringLiteral("< &Zurück"), this);
    m_back->setObjectName(QStringLiteral("HelpBack"));
    m_forward = new QPushButton(QStringLiteral("&Vorwärts >"), this);
    m_forward->setObjectName(QStringLiteral("HelpForward"));
    auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
    close->setObjectName(QStringLiteral("HelpClose"));
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Addresses outside the help (the web site, the mail address) go to the browser
    // and the mail program.
    m_browser->setOpenExternalLinks(true);

    connect(contents, &QPushButton::clicked, this,
            [this] { m_browser->setSource(contentsPage()); });
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Tessarin - Hilfe")
                                       : QStringLiteral("Tessarin - Hilfe: ") + title);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);

    m_browser->setSource(contentsPage());
}

QList<int> HelpWindow::topics() {
    return QList<int>(std::begin(TopicNumbers), std::end(TopicNumbers));
}

QUrl HelpWindow::contentsPage() {
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

QUrl HelpWindow::pageOf(int topic) {
    initHelpResources();
    if (topic > 0 && QFile::exists(topicResource(topic)))
        return QUrl(QStringLiteral("qrc") + topicResource(topic));
    return contentsPage();
}

QUrl HelpWindow::currentPage() const {
    return m_browser->source();
}

void HelpWindow::showTopic(int topic) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this || (modal && isAncestorOf(modal)))
        modal = nullptr;
    if (parentWidget() != modal) {
        if (parentWidget())
            standAlone();
        if (modal) {
            const QRect place = geometry();
            const bool placed = testAttribute(Qt::WA_Moved);
            setParent(modal, windowFlags() | Qt::Window);
            if (placed)
                setGeometry(place);
            // Leaves the dialog as it closes: many dialogs are deleted right after, and
            // would take their companion with them.
            modal->installEventFilter(this);
        }
    }
    m_browser->setSource(pageOf(topic));
    if (!m_placed) {
        // The first showing goes to the middle of the screen the user works on; later
        // ones keep the place the user gave the window.
        m_placed = true;
        const QWidget* from = QApplication::activeWindow();
        if (const QScreen* screen = from ? from->screen() : QGuiApplication::primaryScreen()) {
            QRect place = geometry();
            place.moveCenter(screen->availableGeometry().center());
            move(place.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == parentWidget())
        standAlone();
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::standAlone() {
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    owner->removeEventFilter(this);
    const bool wasVisible = isVisible();
    const QRect place = geometry();
    setParent(nullptr, windowFlags() | Qt::Window);
    setGeometry(place);
    if (wasVisible)
        show();
}

namespace tessarin {

void installHelpWindow(HelpWindow* window) {
    QPointer<HelpWindow> help(window);
    setHelpHandler([help](int topic) {
        if (help)
            help->showTopic(topic);
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto* key = new HelpKey(window);
        app->installEventFilter(key);
    }
}

} // namespace tessarin
