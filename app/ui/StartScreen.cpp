#include "app/ui/StartScreen.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 499;
constexpr int ClientHeight = 144;

QColor windowColour() {
    return QColor(214, 254, 252);
}
QColor panelColour() {
    return QColor(176, 255, 253);
}

void fillWith(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int pixelSize,
                  bool italic, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setItalic(italic);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

} // namespace

TStartform::TStartform(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Startform"));
    setFixedSize(ClientWidth, ClientHeight);
    fillWith(this, windowColour());
    setFocusPolicy(Qt::StrongFocus);
    // While it is the only window on screen, closing it must not end the program:
    // the main window is shown only after it has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    fillWith(panel, panelColour());

    auto* first = makeLabel(panel, "Label1", QStringLiteral("TESSA"), 75, true, Qt::blue);
    auto* second = makeLabel(panel, "Label2", QStringLiteral("RIN"), 75, true, QColor(164, 164, 0));
    auto* maker = makeLabel(panel, "Label3", QStringLiteral("Tessarin-Team"), 16, false, Qt::black);

    auto* name = new QHBoxLayout;
    name->setSpacing(12);
    name->addStretch();
    name->addWidget(first);
    name->addWidget(second);
    name->addStretch();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(0);
    column->addLayout(name);
    column->addWidget(maker, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    trackMouseOn(this);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TStartform::Timer1Timer);
    m_timer->start();

    // The start screen is on screen as soon as it exists.
    show();
}

void TStartform::end() {
    if (m_ended)
        return;
    m_ended = true;
    m_timer->stop();
    close();
    emit ended();
}

bool TStartform::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        m_ticks = 0;
    return QWidget::event(event);
}

void TStartform::keyPressEvent(QKeyEvent* event) {
    // A key that produces a character; Shift, Ctrl and the like alone do not count.
    if (!event->text().isEmpty()) {
        end();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TStartform::mouseMoveEvent(QMouseEvent* event) {
    end();
    QWidget::mouseMoveEvent(event);
}

void TStartform::Timer1Timer() {
    // The count starts again whenever the screen is activated, so it stays up for at
    // least one full interval after it came to the front.
    const quint16 before = m_ticks;
    ++m_ticks;
    if (before != 0)
        end();
}

// Every part of the screen reports plain movement; the labels leave the event to
// their parents, so it reaches mouseMoveEvent() wherever the mouse is.
void TStartform::trackMouseOn(QWidget* widget) {
    widget->setMouseTracking(true);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setMouseTracking(true);
}
