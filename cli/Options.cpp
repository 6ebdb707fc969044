/*
 * Splits a command's arguments into option values and the remaining arguments, and picks the
 * configuration path from them. All parsing happens in the constructor, which stops with
 * UsageError at the first bad argument; has(), value() and rest() then only read.
 */
#include "cli/Options.h"

#include "settings/ProgramFolder.h"

namespace tessarin::cli {

Options::Options(QStringList arguments, const QStringList& valued, const QStringList& switches) {
    while (!arguments.isEmpty()) {
        const QString a = arguments.takeFirst();
        if (a == QLatin1String("--")) {
            // Everything after it is an argument, also what begins with "--".
            m_rest.append(arguments);
            break;
        }
        if (valued.contains(a)) {
            if (arguments.isEmpty())
                throw UsageError{QStringLiteral("option %1 needs a value").arg(a)};
            // Taken whatever it looks like, even "--" or another option's name; a repeated option
            // keeps its last value.
            m_values[a] = arguments.takeFirst();
        } else if (switches.contains(a)) {
            // value() gives a null string here as for an absent option, so switches are asked for
            // with has().
            m_values[a] = QString();
        } else if (a.startsWith(QLatin1String("--"))) {
            throw UsageError{QStringLiteral("unknown option %1").arg(a)};
        } else {
            m_rest.append(a);
        }
    }
}

QString Options::value(const QString& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? QString() : it->second;
}

QString configPath(const Options& options) {
    const QString name = options.has(QStringLiteral("--config"))
                             ? options.value(QStringLiteral("--config"))
                             : QStringLiteral("Standard.ini");
    // An explicit empty argument after --config passes the parser and is caught here.
    if (name.isEmpty())
        throw UsageError{QStringLiteral("option --config needs a file name")};
    return name.contains(QLatin1Char('/')) ? name : programFile(name);
}

} // namespace tessarin::cli
