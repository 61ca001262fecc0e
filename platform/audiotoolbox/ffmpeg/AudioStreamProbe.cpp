#include "platform/audiotoolbox/ffmpeg/AudioStreamProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <string>
#include <vector>

namespace audiotoolbox::ffmpeg {

namespace {

// The most audio streams probed together when none can be chosen before the probe.
constexpr unsigned kMostAudioStreamsProbedTogether = 8;

// FFmpeg's audio decoders, as a list of names for a codec whitelist.
const std::string &AudioDecoderNames() {
    static const std::string names = [] {
        std::string list;
        void *iterator = nullptr;
        while (const AVCodec *codec = av_codec_iterate(&iterator)) {
            if (codec->type != AVMEDIA_TYPE_AUDIO || !av_codec_is_decoder(codec))
                continue;
            if (!list.empty())
                list += ',';
            list += codec->name;
        }
        return list;
    }();
    return names;
}

bool IsAudio(const AVStream *stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

} // namespace

AudioStreamProbeResult ProbeAudioStream(AVFormatContext *format, int *stream) {
    unsigned audioStreams = 0;
    bool headerTellsAll = true;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *parameters = format->streams[i]->codecpar;
        if (!IsAudio(format->streams[i]))
            continue;
        ++audioStreams;
        headerTellsAll = headerTellsAll && parameters->ch_layout.nb_channels > 0 && parameters->sample_rate > 0;
    }
    if (audioStreams == 0)
        return AudioStreamProbeResult::noAudio;
    // Before the probe, FFmpeg's choice weighs what the header told: disposition, bit rate, order.
    const int chosen = headerTellsAll ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (chosen < 0 && audioStreams > kMostAudioStreamsProbedTogether)
        return AudioStreamProbeResult::noAudio;

    // Discarding a stream keeps its packets from being read, but the probe still opens a decoder for it and
    // decodes the packets queued at the open (the pictures). A stream the probe takes for data has all the
    // parameters it looks for: it opens and reads nothing for it. The pictures' packets queued at the open
    // meet the whitelist. The types are put back after the probe.
    std::vector<AVMediaType> types;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVCodecParameters *parameters = format->streams[i]->codecpar;
        types.push_back(parameters->codec_type);
        if (chosen >= 0 ? static_cast<int>(i) == chosen : IsAudio(format->streams[i]))
            continue;
        format->streams[i]->discard = AVDISCARD_ALL;
        parameters->codec_type = AVMEDIA_TYPE_DATA;
    }
    format->codec_whitelist = av_strdup(AudioDecoderNames().c_str());
    if (format->codec_whitelist == nullptr)
        return AudioStreamProbeResult::outOfMemory;
    const int probed = avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < types.size() && i < format->nb_streams; ++i)
        format->streams[i]->codecpar->codec_type = types[i];
    if (probed < 0)
        return AudioStreamProbeResult::probeFailed;

    const int index = chosen >= 0 ? chosen : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return AudioStreamProbeResult::noAudio;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    *stream = index;
    return AudioStreamProbeResult::probed;
}

} // namespace audiotoolbox::ffmpeg
