#pragma once

#include "platform/coreaudio/hal/Backend.h"

#include <mutex>
#include <optional>
#include <vector>

namespace hal {

// Wraps a backend for tests: records every call that reaches it in a journal and injects faults.
//
// Faults are set per function, object and address (matched with wildcards; calls without an address match
// any): a status answered instead of calling the backend (once or always); a size that a size query reports
// in place of the backend's; a read that writes fewer bytes than the backend gave; a list that shrinks
// between the size query and the read (the read sees only its first bytes, in whole elements).
class InstrumentedBackend final : public Backend {
public:
    struct Call {
        Function function;
        AudioObjectID objectID = 0;
        std::optional<AudioObjectPropertyAddress> address;
        std::vector<std::byte> qualifier;
        // The room of a read, the size of a write.
        UInt32 sizeIn = 0;
        // The size a read or size query answered.
        UInt32 sizeOut = 0;
        // What the caller handed in: a written value, an input or requested time stamp.
        std::vector<std::byte> bytesIn;
        // What the call wrote for the caller: the bytes read, an output time stamp, a created object's id.
        std::vector<std::byte> bytesOut;
        AudioDeviceIOProcID procID = nullptr;
        UInt32 flags = 0;
        // The listener and queue of a listener call.
        AudioObjectPropertyListenerBlock listener;
        std::shared_ptr<dispatch::DispatchQueue> queue;
        // The status; for AudioObjectHasProperty 1 when the property exists, else 0.
        OSStatus status = 0;
    };

    enum class Times { once, always };

    explicit InstrumentedBackend(std::shared_ptr<Backend> backend);

    std::vector<Call> journal() const;
    // The calls of one function, in order.
    std::vector<Call> calls(Function function) const;
    void clearJournal();

    void failWith(Function function, AudioObjectID objectID, const AudioObjectPropertyAddress &address, OSStatus status,
                  Times times = Times::always);
    // For the functions without an address (devices, aggregate devices, taps).
    void failWith(Function function, AudioObjectID objectID, OSStatus status, Times times = Times::always);
    void reportSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address, UInt32 size);
    void writeFewerBytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address, UInt32 bytes);
    void shrinkList(AudioObjectID objectID, const AudioObjectPropertyAddress &address, UInt32 bytes);
    void clearFaults();

    bool hasObject(AudioObjectID objectID) override;
    bool hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) override;
    OSStatus isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                Boolean *outIsSettable) override;
    OSStatus getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                 std::span<const std::byte> qualifier, UInt32 *outDataSize) override;
    OSStatus getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) override;
    OSStatus setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) override;
    OSStatus addPropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                 const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                 const AudioObjectPropertyListenerBlock &listener) override;
    OSStatus removePropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                    const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                    const AudioObjectPropertyListenerBlock &listener) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus deviceStartAtTime(AudioObjectID device, AudioDeviceIOProcID procID, AudioTimeStamp *ioRequestedStartTime,
                               UInt32 flags) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus deviceGetCurrentTime(AudioObjectID device, AudioTimeStamp *outTime) override;
    OSStatus deviceGetNearestStartTime(AudioObjectID device, AudioTimeStamp *ioRequestedStartTime,
                                       UInt32 flags) override;
    OSStatus deviceTranslateTime(AudioObjectID device, const AudioTimeStamp &inTime, AudioTimeStamp *outTime) override;
    OSStatus createAggregateDevice(CFDictionaryRef description, AudioObjectID *outDeviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createProcessTap(const CATapDescription *description, AudioObjectID *outTapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;

private:
    struct Fault {
        enum class Kind { status, reportedSize, fewerBytes, shrinkingList } kind;
        Function function;
        AudioObjectID objectID;
        std::optional<AudioObjectPropertyAddress> address;
        OSStatus status = 0;
        UInt32 size = 0;
        Times times = Times::always;
    };

    // The first fault of the kind for the call (a once-fault is used up), or nothing.
    std::optional<Fault> takeFault(Fault::Kind kind, Function function, AudioObjectID objectID,
                                   const AudioObjectPropertyAddress *address);
    void addFault(Fault fault);
    // Answers the status fault for the call or else what `forward` answers; on success lets `finish` add
    // what the call wrote; journals the call.
    template <typename Forward, typename Finish>
    OSStatus perform(Call call, const AudioObjectPropertyAddress *address, Forward forward, Finish finish) {
        if (auto fault = takeFault(Fault::Kind::status, call.function, call.objectID, address))
            call.status = fault->status;
        else
            call.status = forward();
        if (call.status == kAudioHardwareNoError)
            finish(call);
        const OSStatus status = call.status;
        record(std::move(call));
        return status;
    }
    template <typename Forward>
    OSStatus perform(Call call, const AudioObjectPropertyAddress *address, Forward forward) {
        return perform(std::move(call), address, forward, [](Call &) {});
    }
    void record(Call call);

    const std::shared_ptr<Backend> backend_;
    mutable std::mutex mutex_;
    std::vector<Call> journal_;
    std::vector<Fault> faults_;
};

} // namespace hal
