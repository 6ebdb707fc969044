#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// The log window that ends a batch run: the log text, editable and not stored, and "&OK".
class TProtokollForm : public QDialog {
    Q_OBJECT

public:
    explicit TProtokollForm(QWidget* parent = nullptr);

    // Replaces the text by the lines and shows the window modally; returns when it closes.
    void showLog(const QStringList& lines);

    QPlainTextEdit* memo() const { return m_memo; }
    QPushButton* okButton() const { return m_ok; }
    QWidget* bottomPanel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreButton();

    QPlainTextEdit* m_memo;
    QWidget* m_panel;
    QPushButton* m_ok;
};
