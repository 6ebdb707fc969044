/*
 * Gives an otherwise empty log dialog its caption, size grip and starting size.
 */
#include "batch/Protokoll.h"

TProtokollForm::TProtokollForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProtokollForm"));
    setWindowTitle(QStringLiteral("Konvertierungsprotokoll"));
    setSizeGripEnabled(true);
    resize(468, 429);
}
