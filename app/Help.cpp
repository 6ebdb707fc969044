/*
 * Sends help requests to one replaceable handler. A request for an object climbs through its
 * parents to the nearest nonzero topic.
 */
#include "app/Help.h"

#include <QObject>
#include <QVariant>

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
        // A missing property gives an invalid QVariant, whose toInt() is 0, so unset and 0 both
        // lead on to the parent.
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

} // namespace tessarin
