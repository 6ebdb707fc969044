/*
 * Builds the fixed-size program information dialog once in its constructor; each show event then
 * fills in the free memory and centres the window. The memory figure runs from /proc/meminfo
 * through availablePhysicalMemoryKB and memAvailableFromMeminfo to freeMemoryText, with -1 passed
 * along as the sign of failure. Qt's parent tree owns the labels, so m_memory is a plain pointer
 * kept for showEvent and not deleted here.
 */
#include "app/ui/AboutDialog.h"

#include <algorithm>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "Version.h"

namespace tessarin {

QString freeMemoryText(qint64 kilobytes) {
    if (kilobytes < 0)
        return QStringLiteral("unbekannt");
    // Pads but does not cut: 812 becomes "  812 KB", while 8123456 keeps its seven digits.
    return QString::number(kilobytes).rightJustified(5, QLatin1Char(' ')) + QStringLiteral(" KB");
}

// Finds the first line that starts with the key and decides the result from it alone.
// "MemAvailable:  8123456 kB" gives the parts "8123456" and "kB", so 8123456.
qint64 memAvailableFromMeminfo(const QByteArray& meminfo) {
    static const QByteArray Key = "MemAvailable:";
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith(Key))
            continue;
        // simplified() trims the ends and folds the runs of blanks that align the columns;
        // otherwise split(' ') would yield empty parts before the number. value() gives an empty
        // array for a missing part, which then fails the number conversion.
        const QList<QByteArray> parts = line.mid(Key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 amount = parts.value(0).toLongLong(&ok);
        if (!ok || amount < 0)
            return -1;
        const QByteArray unit = parts.value(1).toLower();
        // A number without a unit counts as kilobytes.
        if (unit == "kb" || unit.isEmpty())
            return amount;
        if (unit == "mb")
            return amount * 1024;
        // An unfamiliar unit makes the amount unknown rather than wrong by some factor.
        return -1;
    }
    return -1;
}

qint64 availablePhysicalMemoryKB() {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // /proc files report a size of 0 and so claim to be at their end from the start:
    // read lines until none comes.
    QByteArray text;
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        text += line;
    return memAvailableFromMeminfo(text);
}

} // namespace tessarin

namespace {

constexpr int ClientWidth = 323;
constexpr int ClientHeight = 239;

// A label that opens its address when clicked and turns bold while the mouse is over it.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, const QUrl& url, QWidget* parent) : QLabel(text, parent) {
        // The address travels as a dynamic property of the label, read back in mouseReleaseEvent.
        setProperty("url", url);
        setCursor(Qt::PointingHandCursor);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        setPalette(palette);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        setBold(true);
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        setBold(false);
        QLabel::leaveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only inside the label, so dragging off it before letting go cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(property("url").toUrl());
        QLabel::mouseReleaseEvent(event);
    }

private:
    void setBold(bool bold) {
        // Works on a copy of the current font, so that family and size stay as they are and only
        // the weight changes.
        QFont f = font();
        f.setBold(bold);
        setFont(f);
    }
};

// The program's icon, drawn here so the program needs no picture file of its own:
// a framed picture with a hill and a sun, marked with a copyright sign.
QPixmap programIcon() {
    // Coordinates below are in this 64 x 64 square. Shapes painted later cover earlier ones, so
    // the order is frame, sun, hill, sign.
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 90), 3));
    painter.setBrush(QColor(176, 255, 253));
    // The pen is centred on the edge: 3 wide around 4, it covers 2.5 to 5.5 and stays inside the
    // pixmap.
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 6, 6);
    // Sun and hill are filled shapes without an outline; the pen is set again before the text,
    // which needs one.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 0));
    painter.drawEllipse(QPointF(44, 18), 7, 7);
    QPainterPath hill;
    hill.moveTo(6, 58);
    hill.cubicTo(20, 28, 34, 34, 58, 50);
    hill.lineTo(58, 58);
    hill.closeSubpath();
    painter.setBrush(QColor(164, 164, 0));
    painter.drawPath(hill);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::blue);
    painter.drawText(QRectF(6, 6, 34, 30), Qt::AlignCenter, QStringLiteral("\u00A9"));
    return icon;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Programminformation"));
    setModal(true);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* icon = addLabel(panel, "ProgramIcon", QString());
    icon->setPixmap(programIcon());
    icon->setScaledContents(true);
    icon->setFixedSize(160, 59);

    auto* product = addLabel(panel, "ProductName", QStringLiteral("Tessarin"));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setPixelSize(24);
    productFont.setBold(true);
    product->setFont(productFont);

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(4);
    versionRow->addWidget(addLabel(panel, "Label1", QStringLiteral("Version")));
    versionRow->addWidget(addLabel(panel, "Version", QStringLiteral(TESSARIN_VERSION)), 1);

    auto* name = new QVBoxLayout;
    name->setSpacing(4);
    name->addWidget(product);
    name->addLayout(versionRow);
    name->addStretch();

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(icon, 0, Qt::AlignTop);
    head->addLayout(name, 1);

    auto* copyright = addLabel(panel, "Copyright",
                               QStringLiteral("\u00A9 Tessarin-Team. Alle Rechte vorbehalten."));

    auto* notice =
        addLabel(panel, "Comments", QStringLiteral("Bitte beachten Sie die Lizenzbedingungen."));
    QFont noticeFont(QStringLiteral("Arial"));
    noticeFont.setPixelSize(12);
    notice->setFont(noticeFont);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    notice->setPalette(red);

    // The captions take the room their texts need, the links and the memory the rest.
    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(4);
    facts->setVerticalSpacing(4);
    facts->setColumnStretch(1, 1);
    auto* homepage = new LinkLabel(QString::fromLatin1(HomepageUrl),
                                   QUrl(QString::fromLatin1(HomepageUrl)), panel);
    homepage->setObjectName(QStringLiteral("Homepage"));
    auto* mail =
        new LinkLabel(QString::fromLatin1(MailAddress),
                      QUrl(QStringLiteral("mailto:") + QString::fromLatin1(MailAddress)), panel);
    mail->setObjectName(QStringLiteral("EMail"));
    // Stays empty until showEvent writes the amount, so the size hint taken below does not include
    // that text.
    m_memory = addLabel(panel, "FreeMemory", QString());
    facts->addWidget(addLabel(panel, "Label2", QStringLiteral("Homepage")), 0, 0);
    facts->addWidget(homepage, 0, 1);
    facts->addWidget(addLabel(panel, "Label3", QStringLiteral("E-Mail")), 1, 0);
    facts->addWidget(mail, 1, 1);
    facts->addWidget(addLabel(panel, "Label4", QStringLiteral("RAM")), 2, 0);
    facts->addWidget(m_memory, 2, 1);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addLayout(head);
    column->addSpacing(4);
    column->addWidget(copyright);
    column->addWidget(notice);
    column->addSpacing(4);
    column->addLayout(facts);
    column->addStretch();

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setMinimumSize(75, 25);
    // Makes the Enter key close the window as a click on the button does.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 10);
    outer->setSpacing(10);
    outer->addWidget(panel, 1);
    outer->addWidget(ok, 0, Qt::AlignHCenter);

    // The designed size, or more where the texts in this window's font need it; the
    // hovered links turn bold, so they are measured bold.
    QFont bold = homepage->font();
    bold.setBold(true);
    const int links = std::max(QFontMetrics(bold).horizontalAdvance(homepage->text()),
                               QFontMetrics(bold).horizontalAdvance(mail->text()));
    // Reserving the bold width in advance keeps a link from being cut off on hover, since the
    // window cannot grow afterwards.
    homepage->setMinimumWidth(links);
    mail->setMinimumWidth(links);
    // Must follow the minimum widths above, because the layout's hint takes them into account. A
    // hint 300 wide gives the designed 323, one of 350 gives 350.
    const QSize needed = sizeHint();
    setFixedSize(std::max(ClientWidth, needed.width()), std::max(ClientHeight, needed.height()));
}

// The window is built once but may be shown many times, so whatever can change in between, the
// free memory and the screen, is looked up here.
void TAboutBox::showEvent(QShowEvent* event) {
    m_memory->setText(tessarin::freeMemoryText(tessarin::availablePhysicalMemoryKB()));
    // Subtracting the window's own centre turns a centre point into a top left corner: on an
    // available area of 1920 x 1040 at the origin, a window of 323 x 239 goes to (959, 519) -
    // (161, 119) = (798, 400). The move comes before the base class handler, as QDialog positions
    // a dialog there that has not been moved yet.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
