#include "platform/avfaudio/AVAudioUnitEQ.h"

namespace avfaudio {

std::shared_ptr<AVAudioUnitEQ> AVAudioUnitEQ::initWithNumberOfBands(UInt32 numberOfBands) {
    if (numberOfBands != 0)
        return nullptr;
    return std::make_shared<AVAudioUnitEQ>(Passkey{});
}

AVAudioUnitEQ::AVAudioUnitEQ(Passkey)
    : AVAudioUnitEffect(AudioComponentDescription{kAudioUnitType_Effect, kAudioUnitSubType_NBandEQ,
                                                  kAudioUnitManufacturer_Apple, 0, 0}) {}

} // namespace avfaudio
