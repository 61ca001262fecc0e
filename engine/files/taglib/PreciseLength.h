#pragma once

namespace kmr::tl {

// The length in milliseconds of audio properties of our own. TagLib 1.13's
// AudioProperties::lengthInMilliseconds() is not virtual (and answers 0 for property classes that
// are not TagLib's own), so property classes of our own also derive from this, and
// kmr::addAudioPropertiesToDictionary asks it first.
class PreciseLength {
public:
    virtual ~PreciseLength() = default;
    virtual int lengthInMilliseconds() const = 0;
};

} // namespace kmr::tl
