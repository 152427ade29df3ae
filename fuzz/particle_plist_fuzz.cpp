// Fuzzes the particle property-list loader: bytes on disk read as a property
// list and handed to a particle system (every key, both emitter modes, the
// texture name resolution and the embedded Base64 gzip texture decoded as an
// image), then a few frame steps with whatever values came in. No texture
// cache is installed, so nothing reaches GL.
#include "fuzz/FuzzSupport.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/particles/ParticleSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A particle system as the loader fills it, without drawing.
class FuzzedSystem : public kite::ParticleSystem {
public:
    FuzzedSystem() = default;
};

int fixedRandom()
{
    static unsigned state = 1;
    state = state * 1103515245u + 12345u;
    return static_cast<int>(state & 0x7fffffff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("particle-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        kite::ParticleSystem::setRandomSource(fixedRandom);
        std::filesystem::create_directories(d + "/fx");
        return d + "/fx/system.plist";
    }();

    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    auto* system = new FuzzedSystem();
    if (system->initWithFile("fx/system.plist") && system->getTotalParticles() <= 4096) {
        for (int i = 0; i < 3; ++i) {
            system->update(0.1f);
        }
        system->resetSystem();
        system->update(0.0f);
    }
    system->release();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
    return 0;
}
