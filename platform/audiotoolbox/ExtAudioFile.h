#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioChannelLayout.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

// The extended audio-file services: the audio stream of an opened audio file, decoded and
// converted to a linear-PCM client format of the caller's choice; or, wrapped for writing around a
// created audio file, the client's PCM converted and encoded into the file's data format. FFmpeg's
// decoders and encoders do the work; the samples are converted by the sample-packing unit.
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
//   For writing, the client's PCM at the file's rate and channel count (the file's format by
//   default when the file holds linear PCM).
// - kExtAudioFileProperty_ClientChannelLayout (write, for writing): the AudioChannelLayout of the
//   client's channels, which the file records where its container keeps layouts.
// - kExtAudioFileProperty_AudioConverter (read, for writing): the AudioConverterRef of the file's
//   encoder (AudioConverter.h), null for linear PCM, µ-law and A-law.
// - kExtAudioFileProperty_ConverterConfig (write, for writing): a null pointer-sized property list,
//   which commits the converter's properties.
// Client format, layout and converter properties must be set before the first write
// (kExtAudioFileError_InvalidOperationOrder afterwards).
using ExtAudioFileRef = struct OpaqueExtAudioFile *;
using ExtAudioFilePropertyID = UInt32;

inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileDataFormat = FourCC("ffmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileChannelLayout = FourCC("fclo");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = FourCC("cfmt");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileLengthFrames = FourCC("#frm");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientChannelLayout = FourCC("cclo");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_AudioConverter = FourCC("acnv");
inline constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ConverterConfig = FourCC("accf");

inline constexpr OSStatus kExtAudioFileError_InvalidProperty = -66561;
inline constexpr OSStatus kExtAudioFileError_InvalidPropertySize = -66562;
inline constexpr OSStatus kExtAudioFileError_NonPCMClientFormat = -66563;
inline constexpr OSStatus kExtAudioFileError_InvalidOperationOrder = -66565;
inline constexpr OSStatus kExtAudioFileError_InvalidSeek = -66566;
inline constexpr OSStatus kExtAudioFileError_InvalidChannelMap = -66568;

// Wraps an opened audio file for reading, or a created one for writing; the audio file must outlive
// the extended one.
OSStatus ExtAudioFileWrapAudioFileID(AudioFileID inFileID, Boolean inForWriting, ExtAudioFileRef *outExtAudioFile);
// For writing, first completes the file: encodes what the encoder still holds and writes the
// container's trailer, answering the first failing status of the file's writing.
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
// Writes numberFrames frames of the client format from the buffers.
OSStatus ExtAudioFileWrite(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData);
// Frame-accurate: the next read starts at the frame.
OSStatus ExtAudioFileSeek(ExtAudioFileRef inExtAudioFile, SInt64 inFrameOffset);
// The next frame read, or the frames written.
OSStatus ExtAudioFileTell(ExtAudioFileRef inExtAudioFile, SInt64 *outFrameOffset);
