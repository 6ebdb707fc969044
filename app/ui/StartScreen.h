#pragma once

#include <QWidget>

class QTimer;

// The start screen: a borderless window with the product name, on screen while the
// program starts. It ends at the second tick of its one-second timer, when a
// character key is pressed on it or when the mouse moves over it; then it closes
// and emits ended() once, which releases the main window.
class TStartform : public QWidget {
    Q_OBJECT

public:
    explicit TStartform(QWidget* parent = nullptr);

    // Closes the start screen; only the first call emits ended().
    void end();
    bool hasEnded() const { return m_ended; }

signals:
    void ended();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Timer1Timer();
    void trackMouseOn(QWidget* widget);

    QTimer* m_timer = nullptr;
    quint16 m_ticks = 0;
    bool m_ended = false;
};
