#pragma once

#include <QLatin1String>
#include <QString>
#include <QWidget>

// What the settings pages' builders share: texts in UTF-8 and a widget named (for tests and
// the help) with its hint.
namespace tessarin::pages {

inline QString u(const char* text) {
    return QString::fromUtf8(text);
}

template <class W> W* named(W* widget, const char* name, const char* hint = nullptr) {
    widget->setObjectName(QLatin1String(name));
    if (hint)
        widget->setToolTip(u(hint));
    return widget;
}

} // namespace tessarin::pages
