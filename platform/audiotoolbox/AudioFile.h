#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/coreaudio/CoreAudioTypes.h"

#include <string>
#include <vector>

// The audio-file services: container files opened through the caller's read and size callbacks,
// for the extended audio-file services (ExtAudioFile.h) to decode, or created through the caller's
// write callback for them to encode into. FFmpeg's demultiplexers and multiplexers do the work; the
// readable file types are a curated list of audio containers: MPEG-4 and M4A (AAC, Apple Lossless,
// ...), CAF, AIFF and AIFF-C, WAVE, NeXT/Sun audio, ADTS AAC, MP3, FLAC and AC-3. All but MP3 and
// AC-3 are also written, each with the data formats it can hold (kAudioFileGlobalInfo_AvailableFormatIDs).
//
// Global info:
// - kAudioFileGlobalInfo_ReadableTypes, kAudioFileGlobalInfo_WritableTypes: an array of
//   AudioFileTypeID (no specifier), in the order of the table.
// - kAudioFileGlobalInfo_ExtensionsForType, kAudioFileGlobalInfo_MIMETypesForType: an
//   AudioFileTypeID as specifier; the answer goes into a std::vector<std::string> that
//   outPropertyData points to (the size is then sizeof(std::vector<std::string>)).
// - kAudioFileGlobalInfo_TypesForExtension: a std::string (the extension, any case) that
//   inSpecifier points to (inSpecifierSize sizeof(std::string)); an array of AudioFileTypeID in table
//   order, empty for an unknown extension.
// - kAudioFileGlobalInfo_AvailableFormatIDs: an AudioFileTypeID of a writable type as specifier; an
//   array of AudioFormatID in ascending order.

using AudioFileID = struct OpaqueAudioFileID *;
using AudioFileTypeID = UInt32;
using AudioFilePropertyID = UInt32;
using AudioFileFlags = UInt32;

// The callbacks are called from within FFmpeg's frames, which no exception may cross: they answer
// failures with a status (or -1), and a callback that can throw does not convert to these types.

// Reads up to requestCount bytes at inPosition into buffer and stores the count read.
using AudioFile_ReadProc = OSStatus (*)(void *inClientData, SInt64 inPosition, UInt32 requestCount, void *buffer,
                                        UInt32 *actualCount) noexcept;
using AudioFile_WriteProc = OSStatus (*)(void *inClientData, SInt64 inPosition, UInt32 requestCount, const void *buffer,
                                         UInt32 *actualCount) noexcept;
// The length of the data in bytes; -1 when it cannot be had.
using AudioFile_GetSizeProc = SInt64 (*)(void *inClientData) noexcept;
using AudioFile_SetSizeProc = OSStatus (*)(void *inClientData, SInt64 inSize) noexcept;

inline constexpr AudioFileTypeID kAudioFileAIFFType = FourCC("AIFF");
inline constexpr AudioFileTypeID kAudioFileAIFCType = FourCC("AIFC");
inline constexpr AudioFileTypeID kAudioFileWAVEType = FourCC("WAVE");
inline constexpr AudioFileTypeID kAudioFileNextType = FourCC("NeXT");
inline constexpr AudioFileTypeID kAudioFileMP3Type = FourCC("MPG3");
inline constexpr AudioFileTypeID kAudioFileAC3Type = FourCC("ac-3");
inline constexpr AudioFileTypeID kAudioFileAAC_ADTSType = FourCC("adts");
inline constexpr AudioFileTypeID kAudioFileMPEG4Type = FourCC("mp4f");
inline constexpr AudioFileTypeID kAudioFileM4AType = FourCC("m4af");
inline constexpr AudioFileTypeID kAudioFileCAFType = FourCC("caff");
inline constexpr AudioFileTypeID kAudioFileFLACType = FourCC("flac");

inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ReadableTypes = FourCC("afrf");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_WritableTypes = FourCC("afwf");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_TypesForExtension = FourCC("text");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_AvailableFormatIDs = FourCC("fmid");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_ExtensionsForType = FourCC("fext");
inline constexpr AudioFilePropertyID kAudioFileGlobalInfo_MIMETypesForType = FourCC("fmim");

inline constexpr OSStatus kAudioFileUnspecifiedError = static_cast<OSStatus>(FourCC("wht?"));
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = static_cast<OSStatus>(FourCC("typ?"));
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = static_cast<OSStatus>(FourCC("fmt?"));
inline constexpr OSStatus kAudioFileUnsupportedPropertyError = static_cast<OSStatus>(FourCC("pty?"));
inline constexpr OSStatus kAudioFileBadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioFileInvalidFileError = static_cast<OSStatus>(FourCC("dta?"));
inline constexpr OSStatus kAudioFileOperationNotSupportedError = static_cast<OSStatus>(FourCC("op??"));
inline constexpr OSStatus kAudioFileNotOpenError = -38;
inline constexpr OSStatus kAudioFileEndOfFileError = -39;
inline constexpr OSStatus kAudioFilePositionError = -40;

// Opens the data that the callbacks reach for reading (the write and set-size callbacks must be
// null). The type hint is not needed: the content decides.
OSStatus AudioFileOpenWithCallbacks(void *inClientData, AudioFile_ReadProc inReadFunc, AudioFile_WriteProc inWriteFunc,
                                    AudioFile_GetSizeProc inGetSizeFunc, AudioFile_SetSizeProc inSetSizeFunc,
                                    AudioFileTypeID inFileTypeHint, AudioFileID *outAudioFile);
// Creates a file of the type holding the data format described, written through the write callback
// at the positions it names (the read callback reads back, the size callback measures; the set-size
// callback is never called, no flags are known). kAudioFileUnsupportedFileTypeError for a type that
// is not written; kAudioFileUnsupportedDataFormatError for a description the type or its codec cannot
// take. Nothing is written until an extended audio file wrapped around it (ExtAudioFile.h) writes.
OSStatus AudioFileInitializeWithCallbacks(void *inClientData, AudioFile_ReadProc inReadFunc,
                                          AudioFile_WriteProc inWriteFunc, AudioFile_GetSizeProc inGetSizeFunc,
                                          AudioFile_SetSizeProc inSetSizeFunc, AudioFileTypeID inFileType,
                                          const AudioStreamBasicDescription *inFormat, AudioFileFlags inFlags,
                                          AudioFileID *outAudioFile);
OSStatus AudioFileClose(AudioFileID inAudioFile);

OSStatus AudioFileGetGlobalInfoSize(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                    UInt32 *outDataSize);
OSStatus AudioFileGetGlobalInfo(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                UInt32 *ioDataSize, void *outPropertyData);
