#pragma once

#include <functional>

#include <QString>
#include <QTemporaryDir>

class QWidget;

namespace tessarin {
struct TessarinWindows;
}

namespace tessarin::test {

// Shows every window of the program and every page of its windows with paged content,
// one at a time, as a user reaches them: the main window's six pages, the preview with
// a camera picture of a folder of several, the metadata and histogram windows, the
// program information, the JPEG and thumbnail dialogs, the busy message, the three
// pages of the batch wizard, the file list, the progress and log windows, the help
// window, the open-picture dialog, "Erste Schritte", the question before saving a picture
// without its watermark, the save-as dialog and the start screen. At each stop `look` gets a
// name for it and the window to look at; windows opened for a stop are closed again
// after it, apart from the preview, metadata and histogram windows, which stay open.
//
// `settle` runs after each change before the look, long enough for the window system
// to draw what changed.
class WindowTour {
public:
    using Look = std::function<void(const QString& name, QWidget* window)>;

    explicit WindowTour(TessarinWindows& windows);

    // The folder of the pictures the preview steps through.
    QString pictureFolder() const { return m_pictures.path(); }

    void run(const Look& look, const std::function<void()>& settle);

private:
    TessarinWindows& m_windows;
    QTemporaryDir m_pictures;
};

} // namespace tessarin::test
