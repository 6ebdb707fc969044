#pragma once

#include <QDialog>

// The log window that ends a batch run.
class TProtokollForm : public QDialog {
    Q_OBJECT

public:
    explicit TProtokollForm(QWidget* parent = nullptr);
};
