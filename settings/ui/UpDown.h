#pragma once

#include <QWidget>

class QLineEdit;

// A pair of up and down arrows bound to the field before it. It holds a position
// within its range and writes every position it takes into that field, so the
// field always shows the number the arrows hold.
class UpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int position READ position WRITE setPosition)

public:
    UpDown(QLineEdit* associate, int minimum, int maximum, QWidget* parent);

    int position() const { return m_position; }
    // Brings the value into range and writes it into the field.
    void setPosition(int position);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

private:
    QLineEdit* m_associate;
    int m_minimum;
    int m_maximum;
    int m_position;
};
