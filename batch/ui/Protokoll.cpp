/*
 * Shows the lines of a batch log in a text window and waits until it is closed. The layout sizes
 * the memo and the bottom panel, but the button inside the panel has no layout, so each resize
 * centres it again by hand.
 */
#include "batch/ui/Protokoll.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TProtokollForm::TProtokollForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProtokollForm"));
    setWindowTitle(QStringLiteral("Konvertierungsprotokoll"));
    setSizeGripEnabled(true);
    resize(468, 429);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    // Each log line stays on one row; long paths are reached with the horizontal scroll bar.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFixedHeight(41);
    m_ok = new QPushButton(QStringLiteral("&OK"), m_panel);
    m_ok->setObjectName(QStringLiteral("OKButton"));
    m_ok->setGeometry(0, 8, 75, 25);
    // The button is placed by hand, so it must not take Enter from the memo either.
    m_ok->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_panel);
}

void TProtokollForm::showLog(const QStringList& lines) {
    m_memo->clear();
    for (const QString& line : lines)
        m_memo->appendPlainText(line);
    // On a work area of 1920 by 1080 at the origin, a 468 by 429 window moves to 959 - 233 = 726
    // and 539 - 214 = 325.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TProtokollForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    centreButton();
}

// A panel 468 wide puts the 75 wide button at x = 196; its y stays as the constructor set it.
void TProtokollForm::centreButton() {
    // Integer division truncating toward zero, also for a panel narrower than the button.
    m_ok->move((m_panel->width() - m_ok->width()) / 2, m_ok->y());
}
