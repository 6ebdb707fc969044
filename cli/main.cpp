#include <QTextStream>

#include "batch/BatchRun.h"
#include "cli/Commands.h"
#include "cli/StopSignals.h"
#include "core/FileNames.h"
#include "core/GuiApplication.h"

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt's complaint about a missing runtime folder is about the desktop session, which a
// headless tool neither has nor needs; everything else Qt says still reaches stderr.
void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text and rendering metafiles needs fonts, which Qt loads only for a
    // QGuiApplication; the offscreen platform gives one without a display. Its start costs
    // more than a small command, so it is made only when the first text needs it (a
    // batch with several jobs makes it before its workers start).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::ReusePictureMemory();
    g_qtHandler = qInstallMessageHandler(filterQtMessages);
    const tessarin::GuiApplicationOnDemand app(argc, argv);
    tessarin::cli::installStopSignals();
    tessarin::cli::useProgramLocale();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // From the bytes themselves: Qt's own arguments() would turn a file name that is not
    // UTF-8 into U+FFFD and lose the file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << tessarin::decodeFileName(QByteArray(argv[i]));
    const int status = tessarin::cli::run(arguments, out, err);
    out.flush();
    err.flush();
    return status;
}
