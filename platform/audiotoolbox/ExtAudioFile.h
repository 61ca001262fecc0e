#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

// The extended audio-file services: the audio stream of an opened audio file, decoded and
// converted to a linear-PCM client format of the caller's choice. FFmpeg's decoders do the work.
//
// Properties:
// - kExtAudioFileProperty_FileDataFormat (read): the stream's AudioStreamBasicDescription. Apple
//   Lossless and FLAC carry the source bit depth in their format flags (1: 16, 2: 20, 3: 24, 4: 32
//   bits); linear PCM is described as stored.
// - kExtAudioFileProperty_FileChannelLayout (read): an AudioChannelLayout of the stream's channels,
//   for streams whose channel roles are known.
// - kExtAudioFileProperty_FileLengthFrames (read): SInt64, the stream's length in frames as its
//   container states it: encoder delay and padding excluded, so that reading stops there.
// - kExtAudioFileProperty_ClientDataFormat (read, write): the linear-PCM format that reads deliver:
//   float (32 or 64 bits) or integer of 8 to 32 bits in 1 to 4 bytes, signed or unsigned, packed
//   or aligned high or low, either byte order, interleaved or not, with the stream's channel count
//   and sample rate. Samples are stored as the sample-packing unit stores them (PCMSamplePacking.h).

using ExtAudioFileRef = struct OpaqueExtAudioFile *;
using ExtAudioFilePropertyID = UInt32;

inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileDataFormat = FourCC("ffmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileChannelLayout = FourCC("fclo");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = FourCC("cfmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileLengthFrames = FourCC("#frm");

inline constexpr OSStatus kExtAudioFileError_InvalidProperty = -66561;
inline constexpr OSStatus kExtAudioFileError_InvalidPropertySize = -66562;
inline constexpr OSStatus kExtAudioFileError_NonPCMClientFormat = -66563;
inline constexpr OSStatus kExtAudioFileError_InvalidSeek = -66566;

// Wraps an opened audio file for reading; the audio file must outlive the extended one.
OSStatus ExtAudioFileWrapAudioFileID(AudioFileID inFileID, Boolean inForWriting, ExtAudioFileRef *outExtAudioFile);
OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile);

OSStatus ExtAudioFileGetPropertyInfo(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                     UInt32 *outSize, Boolean *outWritable);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 *ioPropertyDataSize, void *outPropertyData);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void *inPropertyData);

// Reads up to *ioNumberFrames frames of the client format into the buffers, whose mDataByteSize
// give their room; answers the frames read there (0 at the end) and sets the byte sizes.
OSStatus ExtAudioFileRead(ExtAudioFileRef inExtAudioFile, UInt32 *ioNumberFrames, AudioBufferList *ioData);
// Frame-accurate: the next read starts at the frame.
OSStatus ExtAudioFileSeek(ExtAudioFileRef inExtAudioFile, SInt64 inFrameOffset);
OSStatus ExtAudioFileTell(ExtAudioFileRef inExtAudioFile, SInt64 *outFrameOffset);
