#pragma once

#include "app/LXAudioDurationFormatter.h"
#include "platform/appkit/DateComponentsFormatter.h"
#include "platform/appkit/NumberFormatter.h"

// The formatters the views share, each made on first use and kept for the life of the process. Use them
// on the main thread.

// Track and album durations: the player status bar, track cells and items of the browsers.
const LXAudioDurationFormatter &sharedAudioDurationFormatter();
// Total durations in the album and artist summaries: at most two full units ("1 hour, 2 minutes").
const appkit::DateComponentsFormatter &sharedDurationComponentsFormatter();
// Counts in the search results.
const appkit::NumberFormatter &sharedDecimalNumberFormatter();
