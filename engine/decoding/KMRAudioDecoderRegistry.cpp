#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/ape/KMRMonkeysAudioDecoder.h"
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"
#include "engine/decoding/flac/KMRFLACDecoder.h"
#include "engine/decoding/flac/KMROggFLACDecoder.h"
#include "engine/decoding/mpeg/KMRMPEGDecoder.h"
#include "engine/decoding/modules/KMRModuleDecoder.h"
#include "engine/decoding/musepack/KMRMusepackDecoder.h"
#include "engine/decoding/opus/KMROggOpusDecoder.h"
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"
#include "engine/decoding/speex/KMROggSpeexDecoder.h"
#include "engine/decoding/vorbis/KMROggVorbisDecoder.h"
#include "engine/decoding/shorten/KMRShortenDecoder.h"
#include "engine/decoding/tta/KMRTrueAudioDecoder.h"
#include "engine/decoding/wavpack/KMRWavPackDecoder.h"

// The PCM decoders are registered here, in one list whose order is part of format selection:
// among classes of equal priority the one listed first wins a tie. The full list, in order:
//
//   1  KMRCoreAudioDecoder      -75
//   2  KMRFLACDecoder             0
//   3  KMROggFLACDecoder          0
//   4  KMRLibsndfileDecoder     -50
//   5  KMRMPEGDecoder             0
//   6  KMRModuleDecoder           0
//   7  KMRMonkeysAudioDecoder     0
//   8  KMRMusepackDecoder         0
//   9  KMROggOpusDecoder          0
//   10 KMROggSpeexDecoder         0
//   11 KMROggVorbisDecoder        0
//   12 KMRShortenDecoder          0
//   13 KMRTrueAudioDecoder        0
//   14 KMRWavPackDecoder          0
//
// A decoder joins by including its header and taking its place in the list below:
//   {kmr::DecoderClass<KMRAudioDecoder>::of<KMRFLACDecoder>(), 0},
// A decoder that is not built is not listed.

const kmr::DecoderRegistry<KMRAudioDecoder> &KMRAudioDecoder::registry() {
    static const auto *registry = new kmr::DecoderRegistry<KMRAudioDecoder>(
        {
            .errorDomain = KMRAudioDecoderErrorDomain,
            .log = &kmr::log::audioDecoder,
            .unknownDecoderMessage = "KMRAudioDecoder unknown decoder: \"%{public}@\"",
        },
        {
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRCoreAudioDecoder>(), -75},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRFLACDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMROggFLACDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRLibsndfileDecoder>(), -50},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRMPEGDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRModuleDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRMonkeysAudioDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRMusepackDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMROggOpusDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMROggSpeexDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMROggVorbisDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRShortenDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRTrueAudioDecoder>(), 0},
            {kmr::DecoderClass<KMRAudioDecoder>::of<KMRWavPackDecoder>(), 0},
        });
    return *registry;
}
