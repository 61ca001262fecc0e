#include "engine/files/KMRAudioFile.h"

#include "engine/files/KMRAIFFFile.h"
#include "engine/files/KMRDSDIFFFile.h"
#include "engine/files/KMRDSFFile.h"
#include "engine/files/KMRExtendedModuleFile.h"
#include "engine/files/KMRFLACFile.h"
#include "engine/files/KMRImpulseTrackerModuleFile.h"
#include "engine/files/KMRMP3File.h"
#include "engine/files/KMRMP4File.h"
#include "engine/files/KMRMonkeysAudioFile.h"
#include "engine/files/KMRMusepackFile.h"
#include "engine/files/KMROggFLACFile.h"
#include "engine/files/KMROggOpusFile.h"
#include "engine/files/KMROggSpeexFile.h"
#include "engine/files/KMROggVorbisFile.h"
#include "engine/files/KMRProTrackerModuleFile.h"
#include "engine/files/KMRScreamTracker3ModuleFile.h"
#include "engine/files/KMRShortenFile.h"
#include "engine/files/KMRTrueAudioFile.h"
#include "engine/files/KMRWAVEFile.h"
#include "engine/files/KMRWavPackFile.h"

#include <taglib/id3v2framefactory.h>

// The format classes, in one list whose order is part of format selection: among classes of equal
// priority the one listed first wins a tie (an "oga" file goes to Ogg FLAC before Ogg Vorbis).
const kmr::AudioFileRegistry &KMRAudioFile::registry() {
    static const auto *registry = [] {
        // New frames of TagLib's generic ID3v2 setters take the factory's default encoding. Set
        // here, once, before any file is written: files are written on several threads, and a store
        // into the shared factory while another thread reads it would race.
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF8);
        return new kmr::AudioFileRegistry(std::vector<KMRAudioFileSubclassInfo>{
            {kmr::AudioFileClass::of<KMRAIFFFile>(), 0},
            {kmr::AudioFileClass::of<KMRDSDIFFFile>(), 0},
            {kmr::AudioFileClass::of<KMRDSFFile>(), 0},
            {kmr::AudioFileClass::of<KMRExtendedModuleFile>(), 0},
            {kmr::AudioFileClass::of<KMRFLACFile>(), 0},
            {kmr::AudioFileClass::of<KMRImpulseTrackerModuleFile>(), 0},
            {kmr::AudioFileClass::of<KMRMP3File>(), 0},
            {kmr::AudioFileClass::of<KMRMP4File>(), 0},
            {kmr::AudioFileClass::of<KMRMonkeysAudioFile>(), 0},
            {kmr::AudioFileClass::of<KMRMusepackFile>(), 0},
            {kmr::AudioFileClass::of<KMROggFLACFile>(), 0},
            {kmr::AudioFileClass::of<KMROggOpusFile>(), 0},
            {kmr::AudioFileClass::of<KMROggSpeexFile>(), 0},
            {kmr::AudioFileClass::of<KMROggVorbisFile>(), 0},
            {kmr::AudioFileClass::of<KMRProTrackerModuleFile>(), 0},
            {kmr::AudioFileClass::of<KMRScreamTracker3ModuleFile>(), 0},
            {kmr::AudioFileClass::of<KMRShortenFile>(), 0},
            {kmr::AudioFileClass::of<KMRTrueAudioFile>(), 0},
            {kmr::AudioFileClass::of<KMRWAVEFile>(), 0},
            {kmr::AudioFileClass::of<KMRWavPackFile>(), 0},
        });
    }();
    return *registry;
}
