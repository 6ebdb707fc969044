/*
 * Sets up a fixed-size progress dialog whose title bar has a caption but no close button.
 */
#include "batch/ConvertProgress.h"

TConvertProgressForm::TConvertProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ConvertProgressForm"));
    setWindowTitle(QStringLiteral("Konvertierungsfortschritt"));
    setFixedSize(338, 141);
}
