/*
 * Hands out the views' shared formatters as function-local statics, each built on its first call
 * and returned by reference; the components formatter is limited to two units.
 */
#include "app/LXFormatters.h"

const LXAudioDurationFormatter &sharedAudioDurationFormatter() {
    static const LXAudioDurationFormatter formatter;
    return formatter;
}

const appkit::DateComponentsFormatter &sharedDurationComponentsFormatter() {
    static const appkit::DateComponentsFormatter formatter = [] {
        appkit::DateComponentsFormatter made;
        made.setMaximumUnitCount(2);
        return made;
    }();
    return formatter;
}

const appkit::NumberFormatter &sharedDecimalNumberFormatter() {
    static const appkit::NumberFormatter formatter;
    return formatter;
}
