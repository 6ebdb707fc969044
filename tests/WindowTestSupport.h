#pragma once

// Helpers of the tests that drive the desktop program's windows (the GUI tests only: they
// need the windows' library). Window thread only.

#include <memory>

#include <QToolButton>

#include "app/ui/Application.h"
#include "app/ui/StartScreen.h"
#include "viewing/ui/PicForm.h"

namespace tessarin::test {

// The program's windows with the start screen ended, which shows the main window, and the
// preview fitted: fitted, the picture control fills the preview window, while at the
// starting zoom of 20 % it would be too small to take a watermark.
inline std::unique_ptr<TessarinWindows> startWithFittedPreview() {
    auto windows = std::make_unique<TessarinWindows>();
    windows->startform->end();
    if (!windows->form2->fitButton()->isChecked())
        windows->form2->fitButton()->click();
    return windows;
}

} // namespace tessarin::test
