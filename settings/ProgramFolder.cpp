/*
 * Finds the program folder anew on each call, taking the first source that answers: the override
 * held in a function-local static, the environment, the application object, the executable's link,
 * then the current directory.
 */
#include "settings/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessarin {

namespace {

QString& overrideFolder() {
    static QString folder;
    return folder;
}

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString programFolder() {
    if (!overrideFolder().isEmpty())
        return withSlash(overrideFolder());
    const QString env = qEnvironmentVariable("TESSARIN_PROGRAM_DIR");
    if (!env.isEmpty())
        return withSlash(QDir(env).absolutePath());
    // Without an application object applicationDirPath() has no path to give, hence the check.
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    // A program that runs without an application object: its own folder all the same.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty())
        return withSlash(QFileInfo(program).absolutePath());
    return withSlash(QDir::currentPath());
}

// A relative folder is resolved now, so a later change of directory leaves it alone; an empty one
// removes the override.
void setProgramFolder(const QString& folder) {
    overrideFolder() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString programFile(const QString& name) {
    return programFolder() + name;
}

QString homeFolderDefault() {
    return withSlash(QDir::homePath());
}

} // namespace tessarin
