#include <cstdio>

#include <QCoreApplication>
#include <QTextStream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    const int status = tessarin::cli::run(arguments, out, err);
    out.flush();
    err.flush();
    return status;
}
