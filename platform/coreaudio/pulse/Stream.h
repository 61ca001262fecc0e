#pragma once

#include <memory>

#include <pulse/stream.h>

#include "platform/coreaudio/pulse/Context.h"

namespace coreaudio::pulse {

// Owns a stream of a context. Used with the loop's lock held.
class Stream {
public:
    // An unconnected stream of the sample spec and channel map; null (logged) when libpulse refuses it.
    static std::unique_ptr<Stream> make(const Context &context, const char *name, const pa_sample_spec &spec,
                                        const pa_channel_map &map);
    // Clears the callbacks, so that none runs for it any more, disconnects it when it is connected
    // and releases it.
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    pa_stream *get() const noexcept { return stream_; }
    pa_stream_state_t state() const noexcept { return pa_stream_get_state(stream_); }

    // Starts connecting for playback on the sink; false (logged) when that fails at once.
    bool connectPlayback(const char *sink, const pa_buffer_attr &attributes, pa_stream_flags_t flags,
                         const pa_cvolume &volume);

private:
    explicit Stream(pa_stream *stream) noexcept : stream_(stream) {}

    pa_stream *stream_;
};

} // namespace coreaudio::pulse
