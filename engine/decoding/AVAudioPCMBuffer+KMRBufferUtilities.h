#pragma once

#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/AVAudioTypes.h"

// Moving frames between PCM buffers of equal formats, in place: decoders that decode in blocks
// hand frames out of a block buffer with them, the region decoder gathers its passes, the encoders
// pad their last buffer. Frame counts and offsets are frames; every operation answers the frames
// that it inserted, copied or removed, clamps counts that do not fit and never allocates, so the
// decoding thread can call them on every block.

// Inserts up to frameLength frames of buffer, read from readOffset, into self at offset, moving
// the frames from offset on up. Never grows self beyond its capacity: what does not fit stays in
// buffer. Nothing happens (0) when readOffset lies beyond buffer's frame length, when offset lies
// beyond self's, or when there is nothing to insert. buffer must have self's format and must not
// be self.
avfaudio::AVAudioFrameCount insertFromBuffer(avfaudio::AVAudioPCMBuffer &self, const avfaudio::AVAudioPCMBuffer &buffer,
                                             avfaudio::AVAudioFrameCount readOffset,
                                             avfaudio::AVAudioFrameCount frameLength,
                                             avfaudio::AVAudioFrameCount offset);

// insertFromBuffer at offset 0.
avfaudio::AVAudioFrameCount prependContentsOfBuffer(avfaudio::AVAudioPCMBuffer &self,
                                                    const avfaudio::AVAudioPCMBuffer &buffer);
avfaudio::AVAudioFrameCount prependFromBuffer(avfaudio::AVAudioPCMBuffer &self,
                                              const avfaudio::AVAudioPCMBuffer &buffer,
                                              avfaudio::AVAudioFrameCount readOffset);
avfaudio::AVAudioFrameCount prependFromBuffer(avfaudio::AVAudioPCMBuffer &self,
                                              const avfaudio::AVAudioPCMBuffer &buffer,
                                              avfaudio::AVAudioFrameCount readOffset,
                                              avfaudio::AVAudioFrameCount frameLength);

// insertFromBuffer at self's frame length.
avfaudio::AVAudioFrameCount appendContentsOfBuffer(avfaudio::AVAudioPCMBuffer &self,
                                                   const avfaudio::AVAudioPCMBuffer &buffer);
avfaudio::AVAudioFrameCount appendFromBuffer(avfaudio::AVAudioPCMBuffer &self, const avfaudio::AVAudioPCMBuffer &buffer,
                                             avfaudio::AVAudioFrameCount readOffset);
avfaudio::AVAudioFrameCount appendFromBuffer(avfaudio::AVAudioPCMBuffer &self, const avfaudio::AVAudioPCMBuffer &buffer,
                                             avfaudio::AVAudioFrameCount readOffset,
                                             avfaudio::AVAudioFrameCount frameLength);

// All of buffer's frames at offset.
avfaudio::AVAudioFrameCount insertContentsOfBuffer(avfaudio::AVAudioPCMBuffer &self,
                                                   const avfaudio::AVAudioPCMBuffer &buffer,
                                                   avfaudio::AVAudioFrameCount offset);

// Removes up to frameLength frames at offset, moving the frames behind them down.
avfaudio::AVAudioFrameCount trimAtOffset(avfaudio::AVAudioPCMBuffer &self, avfaudio::AVAudioFrameCount offset,
                                         avfaudio::AVAudioFrameCount frameLength);
avfaudio::AVAudioFrameCount trimFirst(avfaudio::AVAudioPCMBuffer &self, avfaudio::AVAudioFrameCount frameLength);
// Lowers the frame length; no data moves.
avfaudio::AVAudioFrameCount trimLast(avfaudio::AVAudioPCMBuffer &self, avfaudio::AVAudioFrameCount frameLength);

// Inserts up to frameLength frames of silence (zeros) at offset, as far as the capacity allows. The
// format must be float, or packed signed integer, whose silence is zero.
avfaudio::AVAudioFrameCount insertSilenceAtOffset(avfaudio::AVAudioPCMBuffer &self, avfaudio::AVAudioFrameCount offset,
                                                  avfaudio::AVAudioFrameCount frameLength);
avfaudio::AVAudioFrameCount appendSilenceOfLength(avfaudio::AVAudioPCMBuffer &self,
                                                  avfaudio::AVAudioFrameCount frameLength);
// Silence up to the capacity, so that the buffer ends full.
avfaudio::AVAudioFrameCount fillRemainderWithSilence(avfaudio::AVAudioPCMBuffer &self);

bool isEmpty(const avfaudio::AVAudioPCMBuffer &self) noexcept;
bool isFull(const avfaudio::AVAudioPCMBuffer &self) noexcept;
// Whether every valid sample is the format's silence: 0 (or -0.0) for float and signed integer
// samples, the middle of the range for unsigned ones. A buffer without frames is silent.
bool isDigitalSilence(const avfaudio::AVAudioPCMBuffer &self);
