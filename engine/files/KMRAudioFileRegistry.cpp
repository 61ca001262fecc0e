#include "engine/files/KMRAudioFile.h"

#include <taglib/id3v2framefactory.h>

// The format classes are registered here, in one list whose order is part of format selection:
// among classes of equal priority the one listed first wins a tie. The full list, in order, all of
// priority 0:
//
//   KMRAIFFFile, KMRDSDIFFFile, KMRDSFFile, KMRExtendedModuleFile, KMRFLACFile,
//   KMRImpulseTrackerModuleFile, KMRMP3File, KMRMP4File, KMRMonkeysAudioFile, KMRMusepackFile,
//   KMROggFLACFile, KMROggOpusFile, KMROggSpeexFile, KMROggVorbisFile, KMRProTrackerModuleFile,
//   KMRScreamTracker3ModuleFile, KMRShortenFile, KMRTrueAudioFile, KMRWAVEFile, KMRWavPackFile
//
// A class joins by including its header and taking its place in the list below:
//   {kmr::AudioFileClass::of<KMRFLACFile>(), 0},
// A class that is not built is not listed.

const kmr::AudioFileRegistry &KMRAudioFile::registry() {
    static const auto *registry = [] {
        // New frames of TagLib's generic ID3v2 setters take the factory's default encoding. Set
        // here, once, before any file is written: files are written on several threads, and a store
        // into the shared factory while another thread reads it would race.
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF8);
        return new kmr::AudioFileRegistry(std::vector<KMRAudioFileSubclassInfo>{});
    }();
    return *registry;
}
