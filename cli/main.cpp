#include <QGuiApplication>
#include <QTextStream>

#include "batch/BatchRun.h"
#include "cli/Commands.h"

int main(int argc, char** argv) {
    // Drawing text and rendering metafiles needs fonts, which Qt loads only for a
    // QGuiApplication; the offscreen platform gives one without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::ReusePictureMemory();
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    const int status = tessarin::cli::run(arguments, out, err);
    out.flush();
    err.flush();
    return status;
}
