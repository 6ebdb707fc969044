#include "TestSupport.h"

#include <QFile>

#include "settings/ProgramFolder.h"

namespace tessarin::test {

QString pathForTestFile(const QString& name) {
    return QStringLiteral(TESSARIN_TEST_DATA) + QLatin1Char('/') + name;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

ProgramFolderFixture::ProgramFolderFixture() {
    m_hadPrevious = qEnvironmentVariableIsSet("TESSARIN_PROGRAM_DIR");
    m_previous = qgetenv("TESSARIN_PROGRAM_DIR");
    qputenv("TESSARIN_PROGRAM_DIR", m_dir.path().toLocal8Bit());
    setProgramFolder(QString());
}

ProgramFolderFixture::~ProgramFolderFixture() {
    if (m_hadPrevious)
        qputenv("TESSARIN_PROGRAM_DIR", m_previous);
    else
        qunsetenv("TESSARIN_PROGRAM_DIR");
}

} // namespace tessarin::test
