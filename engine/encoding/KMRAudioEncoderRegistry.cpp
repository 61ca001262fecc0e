#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/ape/KMRMonkeysAudioEncoder.h"
#include "engine/encoding/coreaudio/KMRCoreAudioEncoder.h"
#include "engine/encoding/flac/KMRFLACEncoder.h"
#include "engine/encoding/flac/KMROggFLACEncoder.h"
#include "engine/encoding/mp3/KMRMP3Encoder.h"
#include "engine/encoding/musepack/KMRMusepackEncoder.h"
#include "engine/encoding/opus/KMROggOpusEncoder.h"
#include "engine/encoding/sndfile/KMRLibsndfileEncoder.h"
#include "engine/encoding/speex/KMROggSpeexEncoder.h"
#include "engine/encoding/tta/KMRTrueAudioEncoder.h"
#include "engine/encoding/vorbis/KMROggVorbisEncoder.h"
#include "engine/encoding/wavpack/KMRWavPackEncoder.h"

// The encoders are registered here, in one list whose order decides ties of the choice by MIME type
// and extension: among classes of equal priority the one listed first wins. The full list, in order:
//
//   1  KMRCoreAudioEncoder      -75
//   2  KMRFLACEncoder             0
//   3  KMROggFLACEncoder          0
//   4  KMRLibsndfileEncoder     -50
//   5  KMRMP3Encoder              0
//   6  KMRMonkeysAudioEncoder     0
//   7  KMRMusepackEncoder         0
//   8  KMROggOpusEncoder          0
//   9  KMROggSpeexEncoder         0
//   10 KMROggVorbisEncoder        0
//   11 KMRTrueAudioEncoder        0
//   12 KMRWavPackEncoder          0
//
// An encoder joins by including its header and taking its place in the list below:
//   {kmr::EncoderClass::of<KMRFLACEncoder>(), 0},
// An encoder that is not built is not listed.

const kmr::EncoderRegistry &KMRAudioEncoder::registry() {
    static const auto *registry = new kmr::EncoderRegistry({
        {kmr::EncoderClass::of<KMRCoreAudioEncoder>(), -75},
        {kmr::EncoderClass::of<KMRFLACEncoder>(), 0},
        {kmr::EncoderClass::of<KMROggFLACEncoder>(), 0},
        {kmr::EncoderClass::of<KMRLibsndfileEncoder>(), -50},
        {kmr::EncoderClass::of<KMRMP3Encoder>(), 0},
        {kmr::EncoderClass::of<KMRMonkeysAudioEncoder>(), 0},
        {kmr::EncoderClass::of<KMRMusepackEncoder>(), 0},
        {kmr::EncoderClass::of<KMROggOpusEncoder>(), 0},
        {kmr::EncoderClass::of<KMROggSpeexEncoder>(), 0},
        {kmr::EncoderClass::of<KMROggVorbisEncoder>(), 0},
        {kmr::EncoderClass::of<KMRTrueAudioEncoder>(), 0},
        {kmr::EncoderClass::of<KMRWavPackEncoder>(), 0},
    });
    return *registry;
}
