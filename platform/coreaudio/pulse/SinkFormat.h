#pragma once

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio::pulse {

// What a sink plays, as a device format: 32-bit float at the sink's rate and channel count (the
// stream is opened that way, so the server converts nothing), with the layout its channel map
// names: one channel Mono, front left and right Stereo, otherwise one label per channel.
DeviceFormat DeviceFormatOfSink(const pa_sample_spec &spec, const pa_channel_map &map);

} // namespace coreaudio::pulse
