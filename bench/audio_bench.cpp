// Cost of playing an effect: the sound engine's playSound (a source taken by
// rotation, parameters set, started) against the same OpenAL calls made
// directly on one source in the same run; the "ratio" counter is engine time
// / direct time. OpenAL Soft runs its null backend.

#include "kite/audio/CDAudioFile.h"
#include "kite/audio/CDSoundEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace KiteAudio;

namespace {

CDSoundEngine* engine()
{
    static CDSoundEngine* e = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
        auto* made = new CDSoundEngine();
        std::vector<short> pcm(4410, 1000);
        made->loadBufferFromData(0, pcm.data(), CD_FORMAT_MONO16, static_cast<int>(pcm.size() * 2), 44100);
        return made;
    }();
    return e;
}

void BM_PlaySound(benchmark::State& state)
{
    CDSoundEngine* e = engine();
    ALuint source = e->sourceInfo(0).sourceId;
    double engineSeconds = 0;
    double directSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(e->playSound(0, 0, 1.0f, 0.0f, 1.0f, false));
        auto t1 = std::chrono::steady_clock::now();
        ALint st = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &st);
        if (st == AL_PLAYING) {
            alSourceStop(source);
        }
        alSourcei(source, AL_BUFFER, static_cast<ALint>(e->sourceInfo(0).attachedBufferId));
        alSourcef(source, AL_PITCH, 1.0f);
        alSourcei(source, AL_LOOPING, AL_FALSE);
        alSourcef(source, AL_GAIN, 1.0f);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcePlay(source);
        benchmark::DoNotOptimize(alGetError());
        auto t2 = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = directSeconds > 0 ? engineSeconds / directSeconds : 0.0;
    e->stopAllSounds();
}
BENCHMARK(BM_PlaySound);

} // namespace
