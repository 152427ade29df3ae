#include "kite/audio/CodecLibraries.h"

#include <dlfcn.h>

#include <mutex>

namespace KiteAudio {

namespace {

// One library's loading state. Never destroyed: nothing of it runs during
// static destruction.
template <typename Table>
struct Loader {
    std::mutex mutex;  // everything below
    std::string name;
    Table table;
    bool loaded = false;
};

// Resolves symbols into a table being filled; remembers the first one missing.
class Resolver {
public:
    explicit Resolver(void* handle) : _handle(handle) {}

    template <typename Function>
    void operator()(const char* symbol, Function& into)
    {
        void* address = dlsym(_handle, symbol);
        if (address == nullptr) {
            if (_missing.empty()) {
                _missing = symbol;
            }
            return;
        }
        into = reinterpret_cast<Function>(address);
    }

    const std::string& missing() const { return _missing; }

private:
    void* _handle;
    std::string _missing;
};

template <typename Table, typename ResolveAll>
const Table* load(Loader<Table>& loader, ResolveAll resolveAll, std::string& error)
{
    std::lock_guard<std::mutex> lock(loader.mutex);
    if (loader.loaded) {
        return &loader.table;
    }
    void* handle = dlopen(loader.name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "could not load " + loader.name + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    Table table;
    Resolver resolve(handle);
    resolveAll(resolve, table);
    if (!resolve.missing().empty()) {
        error = "could not load " + loader.name + ": it has no " + resolve.missing();
        dlclose(handle);
        return nullptr;
    }
    loader.table = table;
    loader.loaded = true;
    return &loader.table;
}

Loader<SndfileLibrary>& sndfileLoader()
{
    static auto* loader = [] {
        auto* made = new Loader<SndfileLibrary>();
        made->name = kSndfileLibraryName;
        return made;
    }();
    return *loader;
}

Loader<LameLibrary>& lameLoader()
{
    static auto* loader = [] {
        auto* made = new Loader<LameLibrary>();
        made->name = kLameLibraryName;
        return made;
    }();
    return *loader;
}

} // namespace

const SndfileLibrary* loadSndfileLibrary(std::string& error)
{
    return load(
        sndfileLoader(),
        [](Resolver& resolve, SndfileLibrary& t) {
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
    return load(
        lameLoader(),
        [](Resolver& resolve, LameLibrary& t) {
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
    Loader<SndfileLibrary>& loader = sndfileLoader();
    std::lock_guard<std::mutex> lock(loader.mutex);
    loader.name = name;
}

void setLameLibraryName(const std::string& name)
{
    Loader<LameLibrary>& loader = lameLoader();
    std::lock_guard<std::mutex> lock(loader.mutex);
    loader.name = name;
}

} // namespace KiteAudio
