#include "platform/coreaudio/pulse/Stream.h"

#include "platform/coreaudio/pulse/Failure.h"

namespace coreaudio::pulse {

std::unique_ptr<Stream> Stream::make(const Context &context, const char *name, const pa_sample_spec &spec,
                                     const pa_channel_map &map) {
    pa_stream *stream = pa_stream_new(context.get(), name, &spec, &map);
    if (stream == nullptr) {
        LogFailure("pa_stream_new", context.error());
        return nullptr;
    }
    return std::unique_ptr<Stream>(new Stream(stream));
}

Stream::~Stream() {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    // An underflow that the server reported before it heard of the disconnection is not the next stream's.
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    // A stream that failed, or whose connection is gone, has nothing left to disconnect from.
    const pa_stream_state_t current = state();
    pa_context *context = pa_stream_get_context(stream_);
    const bool connected = context && pa_context_get_state(context) == PA_CONTEXT_READY;
    if (connected && (current == PA_STREAM_CREATING || current == PA_STREAM_READY)) {
        if (pa_stream_disconnect(stream_) < 0)
            LogFailure("pa_stream_disconnect", pa_context_errno(context));
    }
    pa_stream_unref(stream_);
}

bool Stream::connectPlayback(const char *sink, const pa_buffer_attr &attributes, pa_stream_flags_t flags,
                             const pa_cvolume &volume) {
    if (pa_stream_connect_playback(stream_, sink, &attributes, flags, &volume, nullptr) < 0) {
        LogFailure("pa_stream_connect_playback", pa_context_errno(pa_stream_get_context(stream_)));
        return false;
    }
    return true;
}

} // namespace coreaudio::pulse
