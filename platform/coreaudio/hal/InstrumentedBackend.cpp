/*
 * Wraps another Backend so that most calls it forwards are journaled and chosen calls can be made
 * to fail or misbehave. Each method builds a Call with makeCall and forwards to the wrapped
 * backend. Most hand that Call to perform along with the forwarding lambda and, where there are
 * outputs, a lambda that copies them into the Call. Faults are queued by failWith, reportSize,
 * writeFewerBytes and shrinkList, and takeFault picks the first one that matches. The journal and
 * the fault list share one mutex, so tests can read, clear or arm them while calls run on other
 * threads.
 */
#include "platform/coreaudio/hal/InstrumentedBackend.h"

#include <algorithm>
#include <cstring>

namespace hal {

namespace {

// Copies size bytes starting at data into an owned vector; a null pointer yields an empty vector
// whatever size says.
std::vector<std::byte> copyOf(const void *data, std::size_t size) {
    if (data == nullptr)
        return {};
    const auto *bytes = static_cast<const std::byte *>(data);
    return std::vector<std::byte>(bytes, bytes + size);
}

// Copies the object representation of value, e.g. a 4-byte AudioObjectID gives 4 bytes, so outputs
// can be journaled by value.
template <typename T>
std::vector<std::byte> copyOf(const T &value) {
    return copyOf(&value, sizeof value);
}

InstrumentedBackend::Call makeCall(Function function, AudioObjectID objectID,
                                   const AudioObjectPropertyAddress *address = nullptr,
                                   std::span<const std::byte> qualifier = {}) {
    InstrumentedBackend::Call call;
    call.function = function;
    call.objectID = objectID;
    if (address != nullptr)
        call.address = *address;
    call.qualifier.assign(qualifier.begin(), qualifier.end());
    return call;
}

} // namespace

InstrumentedBackend::InstrumentedBackend(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

// Returns a copy taken under the lock, so the caller holds a snapshot that later records do not
// touch.
std::vector<InstrumentedBackend::Call> InstrumentedBackend::journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

// Filters the journal in recorded order, keeping only calls to one function; the copy is made
// under the lock like journal().
std::vector<InstrumentedBackend::Call> InstrumentedBackend::calls(Function function) const {
    std::vector<Call> found;
    std::lock_guard lock(mutex_);
    std::ranges::copy_if(journal_, std::back_inserter(found),
                         [function](const Call &call) { return call.function == function; });
    return found;
}

void InstrumentedBackend::clearJournal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
}

void InstrumentedBackend::failWith(Function function, AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                   OSStatus status, Times times) {
    addFault({Fault::Kind::status, function, objectID, address, status, 0, times});
}

// With no address, the fault matches every address of that function on that object, because
// takeFault skips the address test when fault.address is empty.
void InstrumentedBackend::failWith(Function function, AudioObjectID objectID, OSStatus status, Times times) {
    addFault({Fault::Kind::status, function, objectID, std::nullopt, status, 0, times});
}

// The size fault applies to getPropertyDataSize only and replaces the size the backend reported,
// e.g. a backend answer of 8 becomes the given size.
void InstrumentedBackend::reportSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address, UInt32 size) {
    addFault({Fault::Kind::reportedSize, Function::getPropertyDataSize, objectID, address, 0, size});
}

void InstrumentedBackend::writeFewerBytes(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                          UInt32 bytes) {
    addFault({Fault::Kind::fewerBytes, Function::getPropertyData, objectID, address, 0, bytes});
}

void InstrumentedBackend::shrinkList(AudioObjectID objectID, const AudioObjectPropertyAddress &address, UInt32 bytes) {
    addFault({Fault::Kind::shrinkingList, Function::getPropertyData, objectID, address, 0, bytes});
}

void InstrumentedBackend::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void InstrumentedBackend::addFault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

// Matches on kind, function and object, and on address only when both the fault and the caller
// give one. A once fault is erased when taken, while any other Times value stays and keeps
// matching. The fault is returned by value, so it outlives its erasure.
std::optional<InstrumentedBackend::Fault> InstrumentedBackend::takeFault(Fault::Kind kind, Function function,
                                                                         AudioObjectID objectID,
                                                                         const AudioObjectPropertyAddress *address) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(faults_, [&](const Fault &fault) {
        return fault.kind == kind && fault.function == function && fault.objectID == objectID &&
               (!fault.address || address == nullptr || addressesMatch(*fault.address, *address));
    });
    if (found == faults_.end())
        return std::nullopt;
    Fault fault = *found;
    if (fault.times == Times::once)
        faults_.erase(found);
    return fault;
}

void InstrumentedBackend::record(Call call) {
    std::lock_guard lock(mutex_);
    journal_.push_back(std::move(call));
}

// Forwarded without a journal entry and without checking faults.
bool InstrumentedBackend::hasObject(AudioObjectID objectID) {
    return backend_->hasObject(objectID);
}

// Reports a bool rather than an OSStatus, so it checks a status fault itself: any matching status
// fault makes the property look absent without asking the backend. call.status then holds 1 or 0
// for the answer, not an OSStatus.
bool InstrumentedBackend::hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    Call call = makeCall(Function::hasProperty, objectID, &address);
    const bool has =
        !takeFault(Fault::Kind::status, call.function, objectID, &address) && backend_->hasProperty(objectID, address);
    call.status = has ? 1 : 0;
    record(std::move(call));
    return has;
}

OSStatus InstrumentedBackend::isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                 Boolean *outIsSettable) {
    return perform(
        makeCall(Function::isPropertySettable, objectID, &address), &address,
        [&] { return backend_->isPropertySettable(objectID, address, outIsSettable); },
        [&](Call &call) { call.bytesOut = copyOf(*outIsSettable); });
}

OSStatus InstrumentedBackend::getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                  std::span<const std::byte> qualifier, UInt32 *outDataSize) {
    return perform(
        makeCall(Function::getPropertyDataSize, objectID, &address, qualifier), &address,
        [&] { return backend_->getPropertyDataSize(objectID, address, qualifier, outDataSize); },
        [&](Call &call) {
            // The reported size replaces the backend's value before it is journaled, so the
            // journal records what the caller saw.
            if (auto reported = takeFault(Fault::Kind::reportedSize, call.function, objectID, &address))
                *outDataSize = reported->size;
            call.sizeOut = *outDataSize;
        });
}

OSStatus InstrumentedBackend::getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                              std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) {
    Call call = makeCall(Function::getPropertyData, objectID, &address, qualifier);
    // The caller's room is recorded before the read, because *ioDataSize is overwritten on
    // success.
    call.sizeIn = *ioDataSize;
    const auto read = [&] {
        UInt32 room = *ioDataSize;
        // A shrink fault makes the backend see less room than the caller gave: with 40 bytes
        // offered and a shrink of 16, the backend is told 16.
        if (auto shrink = takeFault(Fault::Kind::shrinkingList, Function::getPropertyData, objectID, &address))
            room = std::min(room, shrink->size);
        auto fewer = takeFault(Fault::Kind::fewerBytes, Function::getPropertyData, objectID, &address);
        if (!fewer) {
            const OSStatus status = backend_->getPropertyData(objectID, address, qualifier, &room, outData);
            // *ioDataSize is replaced only on success; on failure the caller keeps the size it
            // passed in.
            if (status == kAudioHardwareNoError)
                *ioDataSize = room;
            return status;
        }
        // The backend reads into a copy (which holds what the caller put there, as a translation's record),
        // of which only the first bytes reach the caller.
        std::vector<std::byte> scratch = copyOf(outData, room);
        const OSStatus status = backend_->getPropertyData(objectID, address, qualifier, &room, scratch.data());
        if (status == kAudioHardwareNoError) {
            *ioDataSize = std::min(room, fewer->size);
            if (*ioDataSize > 0)
                std::memcpy(outData, scratch.data(), *ioDataSize);
        }
        return status;
    };
    // The bytes journaled are those the caller ends up with, cut to the final *ioDataSize.
    return perform(std::move(call), &address, read, [&](Call &call) {
        call.sizeOut = *ioDataSize;
        call.bytesOut = copyOf(outData, *ioDataSize);
    });
}

OSStatus InstrumentedBackend::setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                              std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) {
    Call call = makeCall(Function::setPropertyData, objectID, &address, qualifier);
    call.sizeIn = dataSize;
    // The input bytes are copied before forwarding, so the journal keeps them even if the caller
    // reuses its buffer.
    call.bytesIn = copyOf(data, dataSize);
    return perform(std::move(call), &address,
                   [&] { return backend_->setPropertyData(objectID, address, qualifier, dataSize, data); });
}

OSStatus InstrumentedBackend::addPropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                  const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                                  const AudioObjectPropertyListenerBlock &listener) {
    Call call = makeCall(Function::addPropertyListener, objectID, &address);
    // The listener and queue are kept in the Call, so a test can find the exact block and queue a
    // listener was registered with.
    call.listener = listener;
    call.queue = queue;
    return perform(std::move(call), &address,
                   [&] { return backend_->addPropertyListener(objectID, address, queue, listener); });
}

OSStatus InstrumentedBackend::removePropertyListener(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                     const std::shared_ptr<dispatch::DispatchQueue> &queue,
                                                     const AudioObjectPropertyListenerBlock &listener) {
    Call call = makeCall(Function::removePropertyListener, objectID, &address);
    call.listener = listener;
    call.queue = queue;
    return perform(std::move(call), &address,
                   [&] { return backend_->removePropertyListener(objectID, address, queue, listener); });
}

OSStatus InstrumentedBackend::deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) {
    Call call = makeCall(Function::deviceStart, device);
    call.procID = procID;
    return perform(std::move(call), nullptr, [&] { return backend_->deviceStart(device, procID); });
}

OSStatus InstrumentedBackend::deviceStartAtTime(AudioObjectID device, AudioDeviceIOProcID procID,
                                                AudioTimeStamp *ioRequestedStartTime, UInt32 flags) {
    Call call = makeCall(Function::deviceStartAtTime, device);
    call.procID = procID;
    call.flags = flags;
    // The requested time is journaled both before and after the call, since the backend may move
    // it; comparing bytesIn with bytesOut shows any change.
    call.bytesIn = copyOf(*ioRequestedStartTime);
    return perform(
        std::move(call), nullptr,
        [&] { return backend_->deviceStartAtTime(device, procID, ioRequestedStartTime, flags); },
        [&](Call &call) { call.bytesOut = copyOf(*ioRequestedStartTime); });
}

OSStatus InstrumentedBackend::deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) {
    Call call = makeCall(Function::deviceStop, device);
    call.procID = procID;
    return perform(std::move(call), nullptr, [&] { return backend_->deviceStop(device, procID); });
}

OSStatus InstrumentedBackend::deviceGetCurrentTime(AudioObjectID device, AudioTimeStamp *outTime) {
    Call call = makeCall(Function::deviceGetCurrentTime, device);
    // The contents of *outTime before the call are recorded as bytesIn, next to what the backend
    // wrote as bytesOut.
    call.bytesIn = copyOf(*outTime);
    return perform(
        std::move(call), nullptr, [&] { return backend_->deviceGetCurrentTime(device, outTime); },
        [&](Call &call) { call.bytesOut = copyOf(*outTime); });
}

OSStatus InstrumentedBackend::deviceGetNearestStartTime(AudioObjectID device, AudioTimeStamp *ioRequestedStartTime,
                                                        UInt32 flags) {
    Call call = makeCall(Function::deviceGetNearestStartTime, device);
    call.flags = flags;
    call.bytesIn = copyOf(*ioRequestedStartTime);
    return perform(
        std::move(call), nullptr,
        [&] { return backend_->deviceGetNearestStartTime(device, ioRequestedStartTime, flags); },
        [&](Call &call) { call.bytesOut = copyOf(*ioRequestedStartTime); });
}

// inTime is only read, so only the translated outTime is journaled as an output.
OSStatus InstrumentedBackend::deviceTranslateTime(AudioObjectID device, const AudioTimeStamp &inTime,
                                                  AudioTimeStamp *outTime) {
    Call call = makeCall(Function::deviceTranslateTime, device);
    call.bytesIn = copyOf(inTime);
    return perform(
        std::move(call), nullptr, [&] { return backend_->deviceTranslateTime(device, inTime, outTime); },
        [&](Call &call) { call.bytesOut = copyOf(*outTime); });
}

OSStatus InstrumentedBackend::createAggregateDevice(CFDictionaryRef description, AudioObjectID *outDeviceID) {
    // The Call uses kAudioObjectUnknown as its object because no device exists yet; the new id is
    // seen only in bytesOut, and the description dictionary is not journaled.
    return perform(
        makeCall(Function::createAggregateDevice, kAudioObjectUnknown), nullptr,
        [&] { return backend_->createAggregateDevice(description, outDeviceID); },
        [&](Call &call) { call.bytesOut = copyOf(*outDeviceID); });
}

OSStatus InstrumentedBackend::destroyAggregateDevice(AudioObjectID device) {
    return perform(makeCall(Function::destroyAggregateDevice, device), nullptr,
                   [&] { return backend_->destroyAggregateDevice(device); });
}

OSStatus InstrumentedBackend::createProcessTap(const CATapDescription *description, AudioObjectID *outTapID) {
    // Journaled under kAudioObjectUnknown like aggregate creation, with the new tap's id copied
    // into bytesOut.
    return perform(
        makeCall(Function::createProcessTap, kAudioObjectUnknown), nullptr,
        [&] { return backend_->createProcessTap(description, outTapID); },
        [&](Call &call) { call.bytesOut = copyOf(*outTapID); });
}

OSStatus InstrumentedBackend::destroyProcessTap(AudioObjectID tap) {
    // The tap id is the Call's object, so failWith on destroyProcessTap with that id can make the
    // destruction fail.
    return perform(makeCall(Function::destroyProcessTap, tap), nullptr,
                   [&] { return backend_->destroyProcessTap(tap); });
}

} // namespace hal
