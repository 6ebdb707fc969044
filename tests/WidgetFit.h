#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace tessarin::test {

// Whether every caption of a window is shown whole: the text of each visible label,
// button, check box, radio button, tool button, tab, group box title, header section,
// table cell, combo box and list or tree row on screen is measured in the widget's font
// and compared with the room the widget (with its style's margins) gives it. A tool bar whose
// widgets spill into its overflow menu counts too: the hidden widgets are not on screen at all.
struct ClippedText {
    QString widget; // the widget's path of object names from the window
    QString text;
    int needed = 0;
    int available = 0;
};

QList<ClippedText> clippedTexts(const QWidget* window);

// One line per finding, for a test's failure message.
QString describe(const QList<ClippedText>& found);

} // namespace tessarin::test
