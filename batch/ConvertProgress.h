#pragma once

#include <QDialog>

// The progress window of a batch run.
class TConvertProgressForm : public QDialog {
    Q_OBJECT

public:
    explicit TConvertProgressForm(QWidget* parent = nullptr);
};
