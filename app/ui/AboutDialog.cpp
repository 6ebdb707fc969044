#include "app/ui/AboutDialog.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "Version.h"

namespace tessarin {

QString freeMemoryText(qint64 kilobytes) {
    if (kilobytes < 0)
        return QStringLiteral("unbekannt");
    return QString::number(kilobytes).rightJustified(5, QLatin1Char(' ')) + QStringLiteral(" KB");
}

qint64 memAvailableFromMeminfo(const QByteArray& meminfo) {
    static const QByteArray Key = "MemAvailable:";
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith(Key))
            continue;
        const QList<QByteArray> parts = line.mid(Key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 amount = parts.value(0).toLongLong(&ok);
        if (!ok || amount < 0)
            return -1;
        const QByteArray unit = parts.value(1).toLower();
        if (unit == "kb" || unit.isEmpty())
            return amount;
        if (unit == "mb")
            return amount * 1024;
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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(property("url").toUrl());
        QLabel::mouseReleaseEvent(event);
    }

private:
    void setBold(bool bold) {
        QFont f = font();
        f.setBold(bold);
        setFont(f);
    }
};

// The program's icon, drawn here so the program needs no picture file of its own:
// a framed picture with a hill and a sun, marked with a copyright sign.
QPixmap programIcon() {
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 90), 3));
    painter.setBrush(QColor(176, 255, 253));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 6, 6);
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

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Programminformation"));
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 307, 185);

    auto* icon = addLabel(panel, "ProgramIcon", QString(), QRect(8, 8, 160, 59));
    icon->setPixmap(programIcon());
    icon->setScaledContents(true);

    auto* product =
        addLabel(panel, "ProductName", QStringLiteral("Tessarin"), QRect(176, 8, 124, 32));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setPixelSize(24);
    productFont.setBold(true);
    product->setFont(productFont);

    addLabel(panel, "Label1", QStringLiteral("Version"), QRect(176, 46, 48, 16));
    addLabel(panel, "Version", QStringLiteral(TESSARIN_VERSION), QRect(226, 46, 76, 16));

    addLabel(panel, "Copyright", QStringLiteral("\u00A9 Tessarin-Team. Alle Rechte vorbehalten."),
             QRect(8, 76, 292, 16));

    auto* notice =
        addLabel(panel, "Comments", QStringLiteral("Bitte beachten Sie die Lizenzbedingungen."),
                 QRect(8, 96, 292, 16));
    QFont noticeFont(QStringLiteral("Arial"));
    noticeFont.setPixelSize(12);
    notice->setFont(noticeFont);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    notice->setPalette(red);

    addLabel(panel, "Label2", QStringLiteral("Homepage"), QRect(8, 120, 60, 16));
    auto* homepage = new LinkLabel(QString::fromLatin1(HomepageUrl),
                                   QUrl(QString::fromLatin1(HomepageUrl)), panel);
    homepage->setObjectName(QStringLiteral("Homepage"));
    homepage->setGeometry(72, 120, 228, 16);

    addLabel(panel, "Label3", QStringLiteral("E-Mail"), QRect(8, 140, 60, 16));
    auto* mail =
        new LinkLabel(QString::fromLatin1(MailAddress),
                      QUrl(QStringLiteral("mailto:") + QString::fromLatin1(MailAddress)), panel);
    mail->setObjectName(QStringLiteral("EMail"));
    mail->setGeometry(72, 140, 228, 16);

    addLabel(panel, "Label4", QStringLiteral("RAM"), QRect(8, 160, 60, 16));
    m_memory = addLabel(panel, "FreeMemory", QString(), QRect(72, 160, 228, 16));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(124, 203, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    m_memory->setText(tessarin::freeMemoryText(tessarin::availablePhysicalMemoryKB()));
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
