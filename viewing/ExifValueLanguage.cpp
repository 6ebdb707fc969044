#include "viewing/ExifValueLanguage.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include <exiv2/exiv2.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessarin {

namespace {

constexpr const char* CatalogueDomain = "exiv2";

// The folder that holds the German catalogue. The library looks for it relative to the
// running program (../share/locale), which suits its own tools in /usr/bin, not a program
// anywhere else; the system's folders come next.
QString catalogueFolder() {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() +
                                                               QStringLiteral("/../share/locale")
                                                         : QString();
    for (const QString& folder : {program, QStringLiteral("/usr/share/locale"),
                                  QStringLiteral("/usr/local/share/locale")}) {
        if (!folder.isEmpty() &&
            QFileInfo::exists(folder + QStringLiteral("/de/LC_MESSAGES/") +
                              QLatin1String(CatalogueDomain) + QStringLiteral(".mo")))
            return QDir(folder).absolutePath();
    }
    return {};
}

bool isPlainCLocale(const char* name) {
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

} // namespace

bool useGermanExifValueTexts() {
    // The message lookup takes its language from LANGUAGE, except under the plain "C"
    // locale, where it translates nothing: there the messages category moves to the C
    // locale in UTF-8, which changes nothing else and lets LANGUAGE count.
    if (isPlainCLocale(std::setlocale(LC_MESSAGES, nullptr)))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    setenv("LANGUAGE", "de", 1);
    // The library binds its catalogue on its first lookup; the binding here comes after.
    Exiv2::exvGettext("inch");
    if (const QString folder = catalogueFolder(); !folder.isEmpty())
        bindtextdomain(CatalogueDomain, QFile::encodeName(folder).constData());
    // UTF-8 whatever the character set of the locale (the reader decodes UTF-8).
    bind_textdomain_codeset(CatalogueDomain, "UTF-8");
    // Setting the locale again makes the lookup forget what it found before.
    if (const char* current = std::setlocale(LC_MESSAGES, nullptr)) {
        const std::string name = current;
        std::setlocale(LC_MESSAGES, name.c_str());
    }
    return std::strcmp(Exiv2::exvGettext("inch"), "inch") != 0;
}

} // namespace tessarin
