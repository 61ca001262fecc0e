#pragma once

#include "platform/foundation/Bundle.h"

#include <string>

// The names of the player's notifications and the keys of their user info, each made once on first use and
// never released. Every player notification is posted on the posting player's event queue with the player
// as object. An item travels as foundation::Value::object(std::shared_ptr<const LXPlayableItem>); the empty
// value of the now-playing keys is the null Value, which reads back as no item.
#define LX_PLAYER_NAME(function, suffix)                                                                               \
    inline const std::string &function() {                                                                             \
        static const std::string *const name = new std::string(foundation::Bundle::identifierWithSuffix(suffix));      \
        return *name;                                                                                                  \
    }

// The first frame of an item is heard; LXPlayableItemKey.
LX_PLAYER_NAME(LXPlayerPlaybackStarted, "Player.PlaybackStarted")
// The last frame of an item has been heard; LXPlayableItemKey.
LX_PLAYER_NAME(LXPlayerPlaybackComplete, "Player.PlaybackComplete")
// An item was cut off after more than nothing and less than 20 seconds of it; LXPlayableItemKey.
LX_PLAYER_NAME(LXPlayerPlaybackSkipped, "Player.PlaybackSkipped")
// LXNowPlayingKey and LXPreviouslyPlayingKey, both always present.
LX_PLAYER_NAME(LXPlayerNowPlayingChanged, "Player.NowPlayingChanged")
// LXPlaybackStateKey: the engine's playback state as an integer.
LX_PLAYER_NAME(LXPlayerPlaybackStateChanged, "Player.PlaybackStateChanged")
// No user info.
LX_PLAYER_NAME(LXPlayerAudioProcessingOverload, "Player.AudioProcessingOverload")
LX_PLAYER_NAME(LXPlayerOutputDeviceChanged, "Player.OutputDeviceChanged")
LX_PLAYER_NAME(LXPlayerDeviceSampleRateChanged, "Player.DeviceSampleRateChanged")

LX_PLAYER_NAME(LXPlayableItemKey, "Player.Notification.PlayableItem")
LX_PLAYER_NAME(LXNowPlayingKey, "Player.Notification.NowPlaying")
LX_PLAYER_NAME(LXPreviouslyPlayingKey, "Player.Notification.PreviouslyPlaying")
LX_PLAYER_NAME(LXPlaybackStateKey, "Player.Notification.PlaybackState")

#undef LX_PLAYER_NAME
