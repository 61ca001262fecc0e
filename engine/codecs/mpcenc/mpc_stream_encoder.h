#pragma once

#include <cstddef>
#include <cstdint>

// The Musepack library's stream-encoder entry points. Ours is a stand-in that runs the format's own
// encoder, mpcenc, as a child process: the PCM goes to it through a pipe as a WAVE stream, it
// writes the Musepack file into a private directory (only then does it put the true length into
// the stream's header), and finish copies that file out through the write callback. The seek and
// tell callbacks are kept but not called. All entry points answer 0 on success.

extern "C" {

typedef struct mpc_stream_encoder *mpc_stream_encoder_t;

// Writes size * count bytes; answers the number of whole items written.
typedef std::size_t (*mpc_write_callback)(const void *bytes, std::size_t size, std::size_t count, void *context);
// Moves to offset from the start (origin 0), the current position (1) or the end (2); 0 or -1.
typedef int (*mpc_seek_callback)(void *context, std::int64_t offset, int origin);
// The current position, or -1.
typedef std::int64_t (*mpc_tell_callback)(void *context);

// A new stream encoder; null only when memory fails.
mpc_stream_encoder_t mpc_stream_encoder_create(void);
int mpc_stream_encoder_set_estimated_total_frames(mpc_stream_encoder_t encoder, std::int64_t frames);
// The quality scale of mpcenc, 0 to 10; without one, mpcenc's default.
int mpc_stream_encoder_set_quality(mpc_stream_encoder_t encoder, float quality);
// Starts mpcenc on interleaved signed 16-bit PCM of the channel count and rate. Non-zero when the
// program is missing or cannot be started, or the stream's header cannot be handed to it.
int mpc_stream_encoder_init(mpc_stream_encoder_t encoder, std::int32_t channels, mpc_write_callback write,
                            mpc_seek_callback seek, mpc_tell_callback tell, void *context, float sampleRate);
// Non-zero when mpcenc no longer takes the samples (it ended, or was stopped).
int mpc_stream_encoder_encode(mpc_stream_encoder_t encoder, const std::int16_t *samples, std::uint32_t frames);
// Ends the stream, waits for mpcenc and writes its file out; non-zero unless mpcenc succeeded and
// every byte was written.
int mpc_stream_encoder_finish(mpc_stream_encoder_t encoder);
// Stops an unfinished mpcenc, removes what it wrote and frees the encoder.
void mpc_stream_encoder_destroy(mpc_stream_encoder_t encoder);
}

namespace kmr::mpcenc {

// The absolute path of the mpcenc that init starts: the one found when the engine was configured,
// unless a test has pointed it elsewhere.
const char *programPath() noexcept;
void setProgramPath(const char *path);

} // namespace kmr::mpcenc
