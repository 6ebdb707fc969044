/*
 * Stores topic numbers as dynamic properties on Qt objects, finds an object's topic by climbing
 * its parents and passes it to one handler shared by the whole process.
 */
#include "core/ui/Help.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace tessarin {

namespace {

HelpHandler& handler() {
    static HelpHandler h;
    return h;
}

} // namespace

void setHelpHandler(HelpHandler h) {
    handler() = std::move(h);
}

void showHelpTopic(int topic) {
    if (handler())
        handler()(topic);
}

void setHelpContext(QObject* object, int topic) {
    object->setProperty("helpContext", topic);
}

int helpContextOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        // A missing property reads as an invalid QVariant, whose toInt() is 0, so it climbs on
        // just as a stored 0 does.
        const int topic = o->property("helpContext").toInt();
        if (topic != 0)
            return topic;
    }
    return 0;
}

void showHelpFor(const QObject* object) {
    const int topic = helpContextOf(object);
    if (topic != 0)
        showHelpTopic(topic);
}

void setHelpContextAfterRequest(QWidget* window, int topic) {
    window->setProperty("helpContextAfterRequest", topic);
}

void requestHelpTopic(QWidget* widget, int topic) {
    if (QWidget* window = widget ? widget->window() : nullptr) {
        const QVariant after = window->property("helpContextAfterRequest");
        // Validity, not the value, is tested: a stored 0 still counts and clears the window's own
        // topic.
        if (after.isValid())
            setHelpContext(window, after.toInt());
    }
    showHelpTopic(topic);
}

void requestHelpFor(QWidget* widget) {
    requestHelpTopic(widget, helpContextOf(widget));
}

} // namespace tessarin
