#pragma once

#include <functional>

class QObject;
class QWidget;

namespace tessarin {

// The help of the program: topics are numbers, each window and control names its topic
// in the property "helpContext" (0 or missing: ask the parent).
//
// The help window installs the handler that shows a topic; until then, and in tests that
// want to see the requests, showHelpTopic goes to whatever handler is set (nothing
// happens without one).

using HelpHandler = std::function<void(int topic)>;

// Replaces the handler; an empty one switches help off.
void setHelpHandler(HelpHandler handler);

// Shows the page of topic.
void showHelpTopic(int topic);

// Sets the topic of a window or control.
void setHelpContext(QObject* object, int topic);

// The topic of object: its own "helpContext", else the nearest parent's; 0 when none has
// one.
int helpContextOf(const QObject* object);

// Shows the topic of object (see helpContextOf); nothing for 0.
void showHelpFor(const QObject* object);

// A window whose topic changes once help has been asked for in it: after every request
// made in the window (or one of its controls) its own "helpContext" becomes topic.
void setHelpContextAfterRequest(QWidget* window, int topic);

// Help asked for from widget with a given topic (a "Hilfe" command or button): the
// window of widget takes its topic after a request (see above), then topic is shown.
void requestHelpTopic(QWidget* widget, int topic);

// Help asked for on widget (F1): its topic (see helpContextOf) is chosen before the window
// reacts to the request, then shown; 0 shows the contents, since the user asked for help.
void requestHelpFor(QWidget* widget);

} // namespace tessarin
