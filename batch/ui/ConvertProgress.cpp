/*
 * Shows a batch run at work and turns the cancel button into a flag that the run polls. The run
 * reaches the bar, the labels and the status bar through the accessors; the window does not update
 * them itself. The flag belongs to the caller and must stay valid as long as the button can be
 * clicked, or be replaced by null.
 */
#include "batch/ui/ConvertProgress.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

TConvertProgressForm::TConvertProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ConvertProgressForm"));
    setWindowTitle(QStringLiteral("Konvertierungsfortschritt"));
    setFixedSize(338, 141);
    setModal(false);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 makes Qt show a busy indicator until a real range is set.
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);

    auto* caption = new QLabel(QStringLiteral("Bearbeite Datei:"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("FileLabel"));

    m_cancel = new QPushButton(QStringLiteral("&Konvertierung abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setToolTip(
        QStringLiteral("Klicken Sie hier, um den Konvertierungsvorgang vorzeitig abzubrechen"));
    connect(m_cancel, &QPushButton::clicked, this, &TConvertProgressForm::CancelButtonClick);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(caption);
    fileRow->addWidget(m_fileLabel, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_cancel);
    buttonRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    // No bottom margin, so the status bar sits on the window's lower edge.
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(m_progressBar);
    layout->addLayout(fileRow);
    layout->addLayout(buttonRow);
    layout->addStretch();
    layout->addWidget(m_statusBar);
}

void TConvertProgressForm::CancelButtonClick() {
    // Only the flag: the run tests it before its next file and finishes the current one.
    if (m_cancelFlag)
        *m_cancelFlag = true;
}

void TConvertProgressForm::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Esc with reject(), which would hide the window while the run goes on;
    // returning before the base call prevents that.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
