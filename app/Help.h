#pragma once

#include <functional>

class QObject;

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

} // namespace tessarin
