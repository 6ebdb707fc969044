/*
 * Steps a bounded integer with two stacked arrow buttons and mirrors it as text in a line edit.
 * Both arrows go through setPosition, which clamps first and then writes, so stepping past either
 * end stays at that end.
 */
#include "settings/ui/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/WatermarkSettings.h"

using tessarin::clampToRange;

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
    // setText would drop the selection and undo history and move the cursor, so a field already
    // showing the number is left alone.
    if (m_associate->text() != text)
        m_associate->setText(text);
}
