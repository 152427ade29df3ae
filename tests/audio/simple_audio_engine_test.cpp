// The simple audio engine: the facade's paths, ids and clamping, the
// platform engine's life, and the script class kt.SimpleAudioEngine.

#include "audio_fixture.h"

#include "scripting/host/lua_host_fixture.h"

#include "kite/audio/CDAudioSession.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "kite/audio/SimpleAudioEnginePlatform.h"
#include "kite/scripting/host/LuaStack.h"

#include <cmath>

using namespace KiteAudio;
using audiotest::tempDir;

namespace {

// Fixture that gives each test a fresh engine and real WAV files on disk. The audio singletons and
// the file lookup are process-wide, so SetUp and TearDown have to put them back or one test would
// change the next. Tests reach sounds through relative names such as "sfx/hit.wav", which the
// lookup turns into full paths under the writable or bundle directory.
class SimpleAudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session is shared by all tests in the program, so it is reset before anything uses
        // it.
        CDAudioSession::sharedInstance()->reset();
        std::filesystem::create_directories(tempDir() + "writable");
        std::filesystem::create_directories(tempDir() + "bundle");
        // Both roots must exist before the lookup is pointed at them and before the files below
        // are written into them.
        luahosttest::useFileLookup(tempDir() + "writable", tempDir() + "bundle");
        // 2205 mono frames at 22050 Hz last 0.1 s and take 4410 bytes as 16-bit samples. An effect
        // this short can end between two checks, so tests that look at a playing source loop it.
        effect = audiotest::writeWav16("writable/sfx/hit.wav", 1, 22050, 2205);
        // Four seconds of stereo, long enough for music played without looping to be still running
        // when a test asks.
        music = audiotest::writeWav16("writable/music/theme.wav", 2, 22050, 22050 * 4);
        audiotest::writeWav16("bundle/bundled.wav", 1, 22050, 4410);
        // Drops errors logged up to here, so a test that counts errors sees only its own.
        audiotest::takeErrors();
    }
    // Order matters: the engine goes first, then the main-thread work still queued is run, then
    // the autorelease pool is emptied. The file lookup is reset last, so it stays in place while
    // the others finish.
    void TearDown() override
    {
        SimpleAudioEngine::destroyInstance();
        CDMainThread::runPending();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        luahosttest::resetFileLookup();
    }

    // Looks up the platform engine without creating one, and gives null after destroyInstance.
    // Tests therefore make a call on the facade before they use the result.
    static platform::SimpleAudioEngine* platformEngine() { return platform::SimpleAudioEngine::existingEngine(); }

    // Full paths of the two files. Buffers and music are recorded under these, not under the
    // relative names passed to the facade.
    std::string effect;
    std::string music;
};

// Plays one file twice and reads the second source straight from OpenAL, to show that pitch, pan
// and gain arrive there and that pause, resume and stop act on the id playEffect returned.
TEST_F(SimpleAudioEngineTest, EffectsLoadOnceAndPlayOnDifferentSources)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    unsigned int a = audio->playEffect("sfx/hit.wav");
    // The arguments are loop, pitch, pan and gain. Looping also keeps this source alive for the
    // state checks further down.
    unsigned int b = audio->playEffect("sfx/hit.wav", true, 1.5f, -0.5f, 0.5f);
    ASSERT_NE(a, CD_SOUND_REFUSED);
    ASSERT_NE(b, CD_SOUND_REFUSED);
    EXPECT_NE(a, b);
    CDBufferManager* buffers = platformEngine()->bufferManager();
    // Passing false asks without loading. Id 0 is the first buffer handed out, so both plays went
    // through that one buffer.
    EXPECT_EQ(buffers->bufferForFile(effect, false), 0);  // keyed by the full path
    float pitch = 0, gain = 0, pos[3] = {};
    ALint looping = 0;
    alGetSourcef(b, AL_PITCH, &pitch);
    alGetSourcef(b, AL_GAIN, &gain);
    alGetSourcefv(b, AL_POSITION, pos);
    alGetSourcei(b, AL_LOOPING, &looping);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    // Pan is applied as the x coordinate of the source's position.
    EXPECT_FLOAT_EQ(pos[0], -0.5f);
    EXPECT_EQ(looping, AL_TRUE);

    audio->pauseEffect(b);
    ALint state = 0;
    alGetSourcei(b, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PAUSED);
    audio->resumeEffect(b);
    alGetSourcei(b, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    audio->stopEffect(b);
    alGetSourcei(b, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);

    // 33 overlapping effects: the 33rd cuts off the oldest.
    audio->stopAllEffects();
    // This one and the 31 in the loop make 32 sources in use. All of them loop, so none falls free
    // by itself, and the next play has to take over a source and return its id, that of the first.
    unsigned int first = audio->playEffect("sfx/hit.wav", true);
    for (int i = 0; i < 31; ++i) {
        audio->playEffect("sfx/hit.wav", true);
    }
    EXPECT_EQ(audio->playEffect("sfx/hit.wav", true), first);
}

TEST_F(SimpleAudioEngineTest, MissingEffectsAreRefusedAndTriedAgain)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    EXPECT_EQ(audio->playEffect("sfx/later.wav"), CD_SOUND_REFUSED);
    audio->preloadEffect("sfx/later.wav");
    // One error from playEffect and one from preloadEffect: the failure was not remembered, so the
    // second call tried the file again.
    EXPECT_EQ(audiotest::takeErrors().size(), 2u);
    audiotest::writeWav16("writable/sfx/later.wav", 1, 22050, 2205);
    EXPECT_NE(audio->playEffect("sfx/later.wav"), CD_SOUND_REFUSED);
    // Still buffer 0, so the two failed loads used up no id.
    EXPECT_EQ(platformEngine()->bufferManager()->bufferForFile(tempDir() + "writable/sfx/later.wav", false), 0);
    audio->unloadEffect("sfx/never-loaded.wav");
    audio->unloadEffect("sfx/later.wav");
    // After unloading, the path is no longer known and the query gives -1.
    EXPECT_EQ(platformEngine()->bufferManager()->bufferForFile(tempDir() + "writable/sfx/later.wav", false), -1);
}

// Both setters limit the volume to 0 to 1, and NaN counts as full volume. NaN compares false with
// everything, so a change to the order of comparisons in the clamp can let it through. It follows
// 0.25 in the table, so reading 1.0 there shows the value was set and not merely ignored.
TEST_F(SimpleAudioEngineTest, VolumesAreClamped)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    struct Case {
        float in, out;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        audio->setEffectsVolume(c.in);
        EXPECT_FLOAT_EQ(audio->getEffectsVolume(), c.out);
        audio->setMusicVolume(c.in);
        EXPECT_FLOAT_EQ(audio->getMusicVolume(), c.out);
    }
}

TEST_F(SimpleAudioEngineTest, MusicPathsAreResolvedOrHandedOnUnchanged)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->preloadMusic("music/theme.wav");
    CDAudioManager* manager = platformEngine()->audioManager();
    // Preloading already records the resolved path, though nothing plays yet.
    EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), music);
    EXPECT_FALSE(audio->isMusicPlaying());
    audio->playMusic("music/theme.wav", true);
    EXPECT_TRUE(audio->isMusicPlaying());
    EXPECT_TRUE(audio->willPlayMusic());
    // Rewinding must start the music again whether or not the stop released it. The last rewind
    // leaves it playing, which the pause check below relies on.
    for (bool release : {true, false}) {
        audio->stopMusic(release);
        EXPECT_FALSE(audio->isMusicPlaying());
        audio->rewindMusic();
        EXPECT_TRUE(audio->isMusicPlaying());
    }
    audio->pauseMusic();
    EXPECT_FALSE(audio->isMusicPlaying());
    audio->resumeMusic();
    EXPECT_TRUE(audio->isMusicPlaying());

    // Outside the search paths the lookup still knows the bundle.
    kite::FileUtils::getInstance()->setSearchPaths({tempDir() + "writable/"});
    // bundled.wav lies only in the bundle directory, which the search paths no longer contain.
    audio->playMusic("bundled.wav");
    EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), tempDir() + "bundle/bundled.wav");
    EXPECT_NE(manager->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_TRUE(audio->isMusicPlaying());
    // A name that nothing resolves is handed on unchanged.
    audio->playMusic("nowhere/else.wav");
    EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), "nowhere/else.wav");
    // The path is kept even though the load failed, but no player exists for it, and the earlier
    // track does not go on playing.
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_FALSE(audio->isMusicPlaying());
    audiotest::takeErrors();
}

// A relative name found in the bundle becomes a full path. An absolute path comes back as it is
// even when no such file exists, and so do an unresolved name and an empty one.
TEST_F(SimpleAudioEngineTest, RelativePathsAreLookedUpInTheBundle)
{
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("bundled.wav"), tempDir() + "bundle/bundled.wav");
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("/abs/x.wav"), "/abs/x.wav");
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath("sfx/none.wav"), "sfx/none.wav");
    EXPECT_EQ(CDUtilities::fullPathFromRelativePath(""), "");
}

// Shows that destroying the instance also drops its buffers. Buffer 0 first holds 2205 frames of 2
// bytes, 4410 in all; after the file is rewritten with 4410 frames, the new engine must report
// 8820. A buffer surviving from before would still say 4410.
TEST_F(SimpleAudioEngineTest, DestroyInstanceStartsAfresh)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    ASSERT_NE(audio->playEffect("sfx/hit.wav"), CD_SOUND_REFUSED);
    EXPECT_EQ(platformEngine()->soundEngine()->bufferSizeInBytes(0), 4410);
    SimpleAudioEngine::destroyInstance();
    EXPECT_EQ(platform::SimpleAudioEngine::existingEngine(), nullptr);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerUninitialised);

    audiotest::writeWav16("writable/sfx/hit.wav", 1, 22050, 4410);  // the file changed meanwhile
    // The pointer from before destroyInstance is dead and has to be fetched again.
    audio = SimpleAudioEngine::getInstance();
    ASSERT_NE(audio->playEffect("sfx/hit.wav"), CD_SOUND_REFUSED);
    EXPECT_EQ(platformEngine()->soundEngine()->bufferSizeInBytes(0), 8820);
}

TEST_F(SimpleAudioEngineTest, MuteAndEnableReachTheManager)
{
    // Brings the platform engine into being, since platformEngine() does not create one.
    SimpleAudioEngine::getInstance()->playMusic("music/theme.wav", true);
    platform::SimpleAudioEngine* engine = platformEngine();
    engine->setMute(true);
    EXPECT_TRUE(engine->audioManager()->mute());
    EXPECT_TRUE(engine->soundEngine()->mute());
    engine->setEnabled(false);
    EXPECT_FALSE(engine->audioManager()->enabled());
    // The platform engine is given the full path here; the facade is what resolves relative names.
    EXPECT_EQ(engine->playEffect(effect, false), CD_SOUND_REFUSED);
    engine->setEnabled(true);
    engine->setMute(false);
    // A handle for a sound carries its buffer id, 0 for the first file loaded. A file that cannot
    // be loaded gives null instead of a handle.
    CDSoundSource* handle = engine->soundSourceForFile(effect);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->soundId(), 0);
    EXPECT_EQ(engine->soundSourceForFile(tempDir() + "none.wav"), nullptr);
    audiotest::takeErrors();
}

// ---- the script class ---------------------------------------------------------

class SimpleAudioEngineLuaTest : public SimpleAudioEngineTest {
protected:
    void SetUp() override
    {
        SimpleAudioEngineTest::SetUp();
        stack = kite::LuaStack::create();
        // A reference of the fixture's own, so the stack lasts for the whole test whatever happens
        // to the autorelease pool.
        stack->retain();
        L = stack->getLuaState();  // the class comes with the module "kt"
    }
    void TearDown() override
    {
        // The Lua side is let go before the base class destroys the engine and empties the pool.
        stack->release();
        SimpleAudioEngineTest::TearDown();
    }
    // Results come back as text, so tests compare with strings such as "true" or "0.5".
    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    // A failed ASSERT leaves only this function, not the calling test, and needs it to return
    // void. The message is the Lua error on top of the stack.
    void run(const std::string& code)
    {
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    }

    kite::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

TEST_F(SimpleAudioEngineLuaTest, ClassIsRegisteredWithItsMethods)
{
    EXPECT_EQ(eval("type(kt.SimpleAudioEngine)"), "table");
    const char* methods[] = {"preloadMusic", "stopMusic", "stopAllEffects", "getMusicVolume", "resumeMusic",
                             "setMusicVolume", "preloadEffect", "isMusicPlaying", "getEffectsVolume",
                             "willPlayMusic", "pauseEffect", "playEffect", "rewindMusic", "playMusic",
                             "resumeAllEffects", "setEffectsVolume", "stopEffect", "pauseMusic",
                             "pauseAllEffects", "unloadEffect", "resumeEffect", "destroyInstance", "getInstance"};
    for (const char* m : methods) {
        EXPECT_EQ(eval(std::string("type(kt.SimpleAudioEngine.") + m + ")"), "function") << m;
    }
    // With neither new nor create, a script gets the object through getInstance.
    EXPECT_EQ(eval("kt.SimpleAudioEngine.new"), "nil");
    EXPECT_EQ(eval("kt.SimpleAudioEngine.create"), "nil");
    EXPECT_EQ(eval("lbind.type(kt.SimpleAudioEngine:getInstance())"), "kt.SimpleAudioEngine");
    EXPECT_EQ(eval("kt.SimpleAudioEngine:getInstance() == kt.SimpleAudioEngine:getInstance()"), "true");
    EXPECT_EQ(g_luaType[typeid(SimpleAudioEngine).name()], "kt.SimpleAudioEngine");
}

TEST_F(SimpleAudioEngineLuaTest, EffectIdsGoBackAndForth)
{
    // The names are Lua globals, not locals, so later run and eval calls can still see them.
    run("audio = kt.SimpleAudioEngine:getInstance()\n"
        "id = audio:playEffect('sfx/hit.wav')\n"
        "looped = audio:playEffect('sfx/hit.wav', true, 1, 0, 0.5)");
    EXPECT_EQ(eval("type(id)"), "number");
    EXPECT_EQ(eval("id ~= looped"), "true");
    ALuint id = static_cast<ALuint>(std::stod(eval("id")));
    ALuint looped = static_cast<ALuint>(std::stod(eval("looped")));
    ALint state = 0;
    alGetSourcei(looped, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    run("audio:pauseEffect(looped)");
    alGetSourcei(looped, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PAUSED);
    run("audio:resumeEffect(looped)");
    // The unlooped effect may already have ended by itself; the state is AL_STOPPED either way.
    // The looped one must be left playing.
    run("audio:stopEffect(id)");
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    alGetSourcei(looped, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    run("audio:pauseAllEffects()");
    alGetSourcei(looped, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PAUSED);
    run("audio:resumeAllEffects()");
    run("audio:stopAllEffects()");
    alGetSourcei(looped, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);

    EXPECT_EQ(eval("audio:playEffect('sfx/missing.wav')"), std::to_string(CD_SOUND_REFUSED));
    // Counts and kinds that fit no form call nothing and return nothing.
    EXPECT_EQ(eval("select('#', audio:playEffect())"), "0");
    // select('#', ...) counts results, which tells returning nothing from returning nil. Here the
    // loop argument is a number, not a boolean; the next call has six arguments where five is the
    // most.
    EXPECT_EQ(eval("select('#', audio:playEffect('sfx/hit.wav', 1))"), "0");
    EXPECT_EQ(eval("select('#', audio:playEffect('a', false, 1, 0, 1, 9))"), "0");
    EXPECT_EQ(eval("select('#', audio:getMusicVolume(1))"), "0");
    // Called with a dot, so the first argument stands in for self: nil and a plain number are both
    // turned away.
    EXPECT_EQ(eval("select('#', kt.SimpleAudioEngine.playEffect(nil, 'sfx/hit.wav'))"), "0");
    EXPECT_EQ(eval("select('#', kt.SimpleAudioEngine.playEffect(42, 'sfx/hit.wav'))"), "0");
    audiotest::takeErrors();
}

TEST_F(SimpleAudioEngineLuaTest, MusicAndVolumesFromScripts)
{
    run("audio = kt.SimpleAudioEngine:getInstance()\n"
        "audio:preloadMusic('music/theme.wav')\n"
        "audio:playMusic('music/theme.wav', true)");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "true");
    EXPECT_EQ(eval("audio:willPlayMusic()"), "true");
    // Looping music is stored as -1 loops; leaving the argument out gives 0, a single play.
    EXPECT_EQ(platformEngine()->audioManager()->backgroundMusic()->numberOfLoops(), -1);
    run("audio:stopMusic(true)");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "false");
    // Rewinding starts the stopped music and the pause then halts it. That resumeMusic brings it
    // back shows it was paused, not stopped.
    run("audio:rewindMusic() audio:pauseMusic()");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "false");
    run("audio:resumeMusic()");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "true");
    run("audio:stopMusic()");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "false");
    run("audio:playMusic('music/theme.wav')");
    EXPECT_EQ(platformEngine()->audioManager()->backgroundMusic()->numberOfLoops(), 0);
    run("audio:stopMusic(false)");
    EXPECT_EQ(eval("audio:isMusicPlaying()"), "false");

    run("audio:setMusicVolume(-0.2) audio:setEffectsVolume(1.5)");
    EXPECT_EQ(eval("audio:getMusicVolume()"), "0");
    EXPECT_EQ(eval("audio:getEffectsVolume()"), "1");
    // A string holding a number is accepted as one. A table is not, and the volume keeps its 0.5.
    run("audio:setEffectsVolume('0.5')");
    EXPECT_EQ(eval("audio:getEffectsVolume()"), "0.5");
    run("audio:setEffectsVolume({})");
    EXPECT_EQ(eval("audio:getEffectsVolume()"), "0.5");

    run("audio:preloadEffect('sfx/hit.wav')");
    EXPECT_EQ(platformEngine()->bufferManager()->bufferForFile(effect, false), 0);
    run("audio:unloadEffect('sfx/hit.wav')");
    EXPECT_EQ(platformEngine()->bufferManager()->bufferForFile(effect, false), -1);
}

// A script may hold the object past destroyInstance. Calls on the old userdata must be harmless,
// and a newly fetched one must work.
TEST_F(SimpleAudioEngineLuaTest, AUserdataKeptAcrossDestroyInstanceDoesNothing)
{
    run("old = kt.SimpleAudioEngine:getInstance()\n"
        "old:playEffect('sfx/hit.wav')\n"
        "kt.SimpleAudioEngine:destroyInstance()");
    EXPECT_EQ(platform::SimpleAudioEngine::existingEngine(), nullptr);
    // The old userdata names the facade that was deleted: calls through it
    // reach the live instance only when that lives at the same address, and
    // never touch the freed one (ASan holds this).
    run("old:setEffectsVolume(0.5) old:getMusicVolume() old:stopAllEffects()");
    // A plain table, or the class table itself, is not accepted as self either.
    EXPECT_EQ(eval("select('#', kt.SimpleAudioEngine.getMusicVolume({}))"), "0");
    EXPECT_EQ(eval("select('#', kt.SimpleAudioEngine.getMusicVolume(kt.SimpleAudioEngine))"), "0");
    run("fresh = kt.SimpleAudioEngine:getInstance()");
    // type() needs a value, so this also shows that the call returned something and the new
    // userdata was accepted.
    EXPECT_EQ(eval("type(fresh:playEffect('sfx/hit.wav'))"), "number");
}

} // namespace
