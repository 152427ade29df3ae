/*
 * Hands out tables of function pointers for libsndfile and LAME, opening each library on demand.
 * One loader object per library is made on first use and shared by that library's load function
 * and its name setter, so a name has to be set before the load that succeeds. Each load function
 * gives its loader a callback that pairs exported symbol names with the table fields that receive
 * their addresses.
 */
#include "kite/audio/CodecLibraries.h"

#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"

namespace KiteAudio {

namespace {

// Never destroyed: nothing of them runs during static destruction.
kite::LazyLibrary<SndfileLibrary>& sndfileLoader()
{
    // Initialization of a function-local static is thread-safe in C++, so threads that race to the
    // first call still end up with the same loader.
    static auto* loader = new kite::LazyLibrary<SndfileLibrary>(kite::libraries::kSndfile);
    return *loader;
}

kite::LazyLibrary<LameLibrary>& lameLoader()
{
    static auto* loader = new kite::LazyLibrary<LameLibrary>(kite::libraries::kLame);
    return *loader;
}

} // namespace

const SndfileLibrary* loadSndfileLibrary(std::string& error)
{
    return sndfileLoader().load(
        [](kite::LibraryResolver& resolve, SndfileLibrary& t) {
            // The field's type comes from the header but the address from the string, so the
            // compiler cannot notice a mismatched pair. A field added to the table needs its own
            // line here, or it stays null.
            resolve("sf_open", t.open);
            resolve("sf_open_fd", t.openFd);
            resolve("sf_open_virtual", t.openVirtual);
            resolve("sf_close", t.close);
            resolve("sf_error", t.error);
            resolve("sf_strerror", t.strerror);
            resolve("sf_seek", t.seek);
            resolve("sf_read_raw", t.readRaw);
            resolve("sf_read_short", t.readShort);
            resolve("sf_readf_short", t.readfShort);
            resolve("sf_readf_float", t.readfFloat);
            resolve("sf_write_short", t.writeShort);
        },
        error);
}

const LameLibrary* loadLameLibrary(std::string& error)
{
    return lameLoader().load(
        [](kite::LibraryResolver& resolve, LameLibrary& t) {
            resolve("lame_init", t.init);
            resolve("lame_close", t.close);
            resolve("lame_set_num_channels", t.setNumChannels);
            resolve("lame_set_in_samplerate", t.setInSamplerate);
            resolve("lame_set_brate", t.setBrate);
            resolve("lame_set_mode", t.setMode);
            resolve("lame_set_VBR", t.setVBR);
            resolve("lame_init_params", t.initParams);
            resolve("lame_encode_buffer", t.encodeBuffer);
            resolve("lame_encode_flush", t.encodeFlush);
            resolve("lame_mp3_tags_fid", t.mp3TagsFid);
        },
        error);
}

void setSndfileLibraryName(const std::string& name)
{
    sndfileLoader().setName(name);
}

void setLameLibraryName(const std::string& name)
{
    lameLoader().setName(name);
}

} // namespace KiteAudio
