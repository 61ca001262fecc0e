#pragma once

#include "platform/audiotoolbox/AudioConverter.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <map>
#include <optional>

// What an AudioConverterRef of a file being written stands for: the properties set on its encoder,
// applied when the encoder starts.
struct OpaqueAudioConverter {
    AudioFormatID formatID = 0;
    std::map<AudioConverterPropertyID, UInt32> properties;
    bool started = false;

    std::optional<UInt32> property(AudioConverterPropertyID id) const {
        const auto found = properties.find(id);
        return found == properties.end() ? std::nullopt : std::optional<UInt32>(found->second);
    }
};
