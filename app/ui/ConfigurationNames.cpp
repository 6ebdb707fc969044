#include "app/ui/ConfigurationNames.h"

#include <QFileInfo>

#include "core/ui/ApplicationTitle.h"

namespace tessarin {

namespace {

const QString IniExtension = QStringLiteral(".ini");

} // namespace

QString configurationFileName(const QString& chosen) {
    QString name = QFileInfo(chosen).fileName();
    // Only a name that ends in ".ini" is left as it is: "Urlaub.initial" would otherwise
    // become a configuration that the load dialog never lists.
    if (!name.endsWith(IniExtension, Qt::CaseInsensitive))
        name += IniExtension;
    return name;
}

QString configurationCaption(const QString& configurationName) {
    QString shown = configurationName;
    if (shown.endsWith(IniExtension, Qt::CaseInsensitive))
        shown.chop(IniExtension.size());
    return QString::fromUtf8(ApplicationTitle) + QStringLiteral(" - ") + shown;
}

} // namespace tessarin
