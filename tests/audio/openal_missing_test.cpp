// A machine where OpenAL cannot be loaded: the reason is logged once, no
// device opens, and every sound call through the script-facing engine and
// the music player stays silent instead of failing. Its own program (the
// outcome of the first load holds for the run).

#include "audio_fixture.h"

#include "kite/audio/CDSoundEngine.h"
#include "kite/audio/OpenALLibrary.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"

#include <mutex>

using namespace KiteAudio;

namespace {

std::mutex g_saidLock;
std::string g_said;

void keepOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_saidLock);
    g_said += text;
}

} // namespace

TEST(OpenALMissing, TheReasonIsLoggedOnceAndEverySoundCallStaysSilent)
{
    setOpenALLibraryName("libkite-no-such-openal.so.1");
    kite::FileUtilsLinux::registerFactory();
    const std::string effect = audiotest::writeWav16("hit.wav", 1, 22050, 2205);
    const std::string music = audiotest::writeWav16("theme.wav", 2, 22050, 22050);
    kite::setOutputSink(keepOutput);

    auto* engine = new CDSoundEngine();
    EXPECT_FALSE(engine->functioning());
    EXPECT_FALSE(engine->loadBuffer(0, effect));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), CD_SOUND_REFUSED);
    engine->release();

    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->preloadEffect(effect.c_str());
    EXPECT_EQ(audio->playEffect(effect.c_str()), CD_SOUND_REFUSED);
    audio->setEffectsVolume(0.5f);
    audio->pauseAllEffects();
    audio->resumeAllEffects();
    audio->stopAllEffects();
    audio->unloadEffect(effect.c_str());
    audio->playMusic(music.c_str(), true);
    audio->setMusicVolume(0.5f);
    audio->pauseMusic();
    audio->resumeMusic();
    audio->rewindMusic();
    audio->stopMusic(true);
    SimpleAudioEngine::destroyInstance();
    CDMainThread::runPending();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    kite::FileUtils::destroyInstance();

    kite::setOutputSink(nullptr);
    const std::string said = g_said;
    const std::string reason = "kite: audio: could not load libkite-no-such-openal.so.1: ";
    const size_t first = said.find(reason);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(reason, first + 1), std::string::npos) << said;
}
