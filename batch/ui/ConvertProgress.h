#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The progress window of a batch run: progress bar, the file in work, the cancel
// button and a status bar. Not modal; the run drives it.
class TConvertProgressForm : public QDialog {
    Q_OBJECT

public:
    explicit TConvertProgressForm(QWidget* parent = nullptr);

    // The flag the cancel button sets; not owned.
    void setCancelFlag(bool* flag) { m_cancelFlag = flag; }

    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* fileLabel() const { return m_fileLabel; }
    QPushButton* cancelButton() const { return m_cancel; }
    QStatusBar* statusBar() const { return m_statusBar; }

    void CancelButtonClick();

protected:
    // The window has no close button; Esc must not end it behind the run's back either.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_progressBar;
    QLabel* m_fileLabel;
    QPushButton* m_cancel;
    QStatusBar* m_statusBar;
    bool* m_cancelFlag = nullptr;
};
