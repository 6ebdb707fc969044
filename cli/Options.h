#pragma once

#include <map>

#include <QString>
#include <QStringList>

namespace tessarin::cli {

// A usage error: the message goes to standard error as one line, exit status 2.
struct UsageError {
    QString message;
};

// The options of one command: "--name value" pairs and switches, and the rest. "--"
// ends the options: what follows it is taken as it stands.
class Options {
public:
    Options(QStringList arguments, const QStringList& valued, const QStringList& switches);
    bool has(const QString& name) const { return m_values.count(name) > 0; }
    QString value(const QString& name) const;
    const QStringList& rest() const { return m_rest; }

private:
    std::map<QString, QString> m_values;
    QStringList m_rest;
};

// The configuration file of "--config": a bare name lies in the program folder, a path
// is used as it is; "Standard.ini" without the option.
QString configPath(const Options& options);

} // namespace tessarin::cli
