#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "engine/decoding/dsd/KMRDSDIFFDecoder.h"
#include "engine/decoding/dsd/KMRDSFDecoder.h"

// The DSD file decoders, in one list whose order decides ties: DSDIFF before DSF.
const kmr::DecoderRegistry<KMRDSDDecoder> &KMRDSDDecoder::registry() {
    static const auto *registry = new kmr::DecoderRegistry<KMRDSDDecoder>(
        {
            .errorDomain = KMRDSDDecoderErrorDomain,
            .log = &kmr::log::dsdDecoder,
            .unknownDecoderMessage = "KMRDSDDecoder unknown decoder: %{public}@",
        },
        {
            {kmr::DecoderClass<KMRDSDDecoder>::of<KMRDSDIFFDecoder>(), 0},
            {kmr::DecoderClass<KMRDSDDecoder>::of<KMRDSFDecoder>(), 0},
        });
    return *registry;
}
