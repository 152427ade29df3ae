// Sound file decoding: arbitrary bytes through both readers.

#include "kite/audio/CDAudioFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KiteAudio::CDDecodedSound sound;
    std::string error;
    KiteAudio::decodeAudioData(data, size, KiteAudio::CDAudioReader::Pcm, &sound, &error);
    // A second result object keeps this reader's output apart from the first one's; error is
    // shared, and neither outcome is looked at afterwards.
    KiteAudio::CDDecodedSound converted;
    KiteAudio::decodeAudioData(data, size, KiteAudio::CDAudioReader::Converted, &converted, &error);
    return 0;
}
