// The audio manager over the session layer: modes, background music through
// the streaming player, mute and enable, interruptions; the buffer manager,
// the interrupt target group, and the faders.

#include "audio_fixture.h"

#include "kite/audio/CDAudioManager.h"
#include "kite/audio/CDAudioSession.h"
#include "kite/audio/CDPropertyModifier.h"
#include "kite/foundation/Ref.h"

#include <cmath>

using namespace KiteAudio;
using audiotest::tempDir;
using audiotest::waitFor;

namespace {

// Drives the audio manager, its music player and the helper classes against OpenAL's wave-file
// output, checking both the state they report and, in some tests, the samples rendered. The
// manager and the session are process-wide singletons, so each fixture test starts from a reset
// session, builds its manager in the mode it needs and ends it in TearDown. Player completions and
// the creation notice are queued for the main thread, so a test hears them only while it calls
// CDMainThread::runPending() itself. Retry delays go into a list instead of being slept, which
// keeps the interruption tests quick and lets them count the retries.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDAudioSession::sharedInstance()->reset();
        sleeps.clear();
        CDAudioManager::setSleepFunction([this](double s) { sleeps.push_back(s); });
        // Drains errors logged by earlier tests, so that a test counting log entries sees just its
        // own.
        audiotest::takeErrors();
        // 88200 stereo frames at 22050 Hz last 4 seconds, long enough to still be playing when a
        // test looks. The short file has 2205 frames, a tenth of a second, for tests that wait for
        // the end.
        music = audiotest::writeWav16("music.wav", 2, 22050, 22050 * 4);
        shortMusic = audiotest::writeWav16("short.wav", 1, 22050, 2205);
    }
    void TearDown() override
    {
        // The manager goes first, while the sleep function it may call is still set. That function
        // captures this fixture, so it must be cleared before the fixture is destroyed.
        CDAudioManager::end();
        CDAudioManager::setSleepFunction(nullptr);
        // Observers go before the queue is run: the one in AsynchronousCreation captures a local
        // of its test, which no longer exists here if the test stopped early. Running the queue
        // then keeps leftover work from reaching the next test.
        CDNotificationCenter::defaultCenter().removeObserver(this);
        CDMainThread::runPending();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The mode has to be configured before sharedManager(), which creates the manager when there
    // is none yet. Tests that call end() can use this again for a fresh one.
    CDAudioManager* manager(int mode = kCDAudioModeFxPlusMusicIfNoOtherAudio)
    {
        CDAudioManager::configure(mode);
        return CDAudioManager::sharedManager();
    }

    // Bounded wait for the player to come to rest; a source without a player counts as settled at
    // once. Check the result, since false means that the wait ran out.
    static bool settled(CDLongAudioSource* source)
    {
        return source->audioSourcePlayer() == nullptr || source->audioSourcePlayer()->waitUntilSettled(5000);
    }

    // The delays the manager asked for, in order and in seconds; no time really passes.
    std::vector<double> sleeps;
    std::string music;
    std::string shortMusic;
};

TEST_F(AudioManagerTest, ModesChooseTheCategoryAndWhetherMusicPlays)
{
    // One row per mode and state of other audio. The flag matters only to some modes: with other
    // audio playing, kCDAudioModeFxPlusMusic still allows music, while
    // kCDAudioModeFxPlusMusicIfNoOtherAudio drops to the ambient category without it. The last row
    // passes a bare number as the mode and expects ambient without music.
    struct Case {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    } cases[] = {
        {kCDAudioModeFxOnly, false, CDAudioSessionCategoryAmbient, false},
        {kCDAudioModeFxPlusMusic, true, CDAudioSessionCategorySoloAmbient, true},
        {kCDAudioModeFxPlusMusicIfNoOtherAudio, false, CDAudioSessionCategorySoloAmbient, true},
        {kCDAudioModeFxPlusMusicIfNoOtherAudio, true, CDAudioSessionCategoryAmbient, false},
        {kCDAudioModeMediaPlayback, false, CDAudioSessionCategoryPlayback, true},
        {kCDAudioModePlayAndRecord, false, CDAudioSessionCategoryPlayAndRecord, true},
        {17, true, CDAudioSessionCategoryAmbient, false},
    };
    CDAudioManager* m = manager();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerInitialised);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Set before setMode(), because the mode's choice of category and music depends on it.
        CDAudioSession::sharedInstance()->setOtherAudioIsPlaying(c.otherAudio);
        m->setMode(c.mode);
        EXPECT_EQ(CDAudioSession::sharedInstance()->category(), c.category);
        EXPECT_EQ(m->willPlayBackgroundMusic(), c.music);
    }
    EXPECT_FALSE(m->isDeviceMuted());
    CDAudioSession::sharedInstance()->setAudioRoute("");
    EXPECT_TRUE(m->isDeviceMuted());
}

TEST_F(AudioManagerTest, MusicWhileOtherAudioPlaysIsLoadedButNotPlayed)
{
    CDAudioSession::sharedInstance()->setOtherAudioIsPlaying(true);
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusicIfNoOtherAudio);
    m->playBackgroundMusic(music, true);
    EXPECT_EQ(m->backgroundMusic()->audioSourceFilePath(), music);
    // The file is opened and a player exists even though the mode forbids playing, so the checks
    // below test a loaded player held back, not a failed load.
    ASSERT_NE(m->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->pauseBackgroundMusic();
    // Resume must ask again whether music is allowed; having been paused is not enough to start
    // it.
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Effects still play.
    ASSERT_TRUE(m->soundEngine()->loadBuffer(0, shortMusic));
    EXPECT_NE(m->soundEngine()->playSound(0, 0, 1, 0, 1, false), CD_SOUND_REFUSED);
}

TEST_F(AudioManagerTest, MusicPlaysPausesResumesAndStops)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    m->playBackgroundMusic(music, true);
    // Looping is passed to the source as -1 loops, meaning without end; a single play is 0.
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), -1);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    size_t before = audiotest::renderedBytes();
    // A frame of stereo float32 takes 8 bytes, so this waits for 88200 bytes, a quarter of a
    // second at 44100 Hz. One non-zero byte after the mark is enough to count as sound.
    EXPECT_TRUE(audiotest::renderedSoundAfter(before, 44100 * 8 / 4));

    m->pauseBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->resumeBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    m->stopBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->resumeBackgroundMusic();  // nothing after a stop
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Unlike resume, rewind starts the music again even after a stop.
    m->rewindBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, CompletionListenerHearsTheEndOfMusicThatDoesNotLoop)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    int finished = 0;
    m->setBackgroundMusicCompletionListener([&] { ++finished; });
    m->playBackgroundMusic(shortMusic, false);
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), 0);
    // The completion is queued by the player and delivered by runPending(), so the queue has to be
    // run inside the polling loop; waiting alone would time out.
    EXPECT_TRUE(waitFor([&] {
        CDMainThread::runPending();
        return finished == 1;
    }));
    EXPECT_FALSE(m->isBackgroundMusicPlaying());

    finished = 0;
    m->playBackgroundMusic(shortMusic, true);
    // Looping music goes on past several lengths of the file.
    size_t before = audiotest::renderedBytes();
    // 176400 bytes are half a second at 44100 Hz, about five lengths of the 0.1 second file.
    ASSERT_TRUE(waitFor([&] { return audiotest::renderedBytes() > before + 44100 * 8 / 2; }));
    // Delivers any completion wrongly queued at a loop point, which would otherwise go unseen by
    // the count below.
    CDMainThread::runPending();
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MuteSilencesMusicAndEffectsAndRestoresTheLatestVolume)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    m->playBackgroundMusic(music, true);
    // Two volumes are in play: the one stored in the source and the one applied to its player.
    // Muting sets only the applied one to 0; unmuting copies the stored one back.
    m->backgroundMusic()->setVolume(0.6f);
    m->setMute(true);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer()->volume(), 0.0f);
    // Starts at a value no gain can have, so a query that failed and left it alone is not taken
    // for silence.
    float listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);

    m->backgroundMusic()->setVolume(0.4f);  // stored, not heard
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer()->volume(), 0.0f);
    // Loading other music while muted keeps the player silent.
    m->playBackgroundMusic(shortMusic, true);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer()->volume(), 0.0f);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Samples of the earlier, audible music may still be on their way to the output. The mark is
    // taken only after the player settles, so that they don't count as sound.
    ASSERT_TRUE(settled(m->backgroundMusic()));
    size_t before = audiotest::renderedBytes();
    EXPECT_FALSE(audiotest::renderedSoundAfter(before, 44100 * 8 / 4));

    m->setMute(false);
    // 0.4 and not 0.6: the volume set during the mute wins over the one in force when it began.
    EXPECT_FLOAT_EQ(m->backgroundMusic()->audioSourcePlayer()->volume(), 0.4f);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(listener, 1.0f);
}

TEST_F(AudioManagerTest, LoadingTheHeldFileRestartsItOnlyWhenItMayPlay)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    CDLongAudioSource* bg = m->backgroundMusic();
    m->playBackgroundMusic(music, true);
    // Lets the music move off its start, so that there is a position to lose when the same file is
    // loaded again.
    ASSERT_TRUE(waitFor([&] { return bg->audioSourcePlayer()->currentTime() > 0.05; }));
    m->preloadBackgroundMusic(music);  // allowed: starts over and plays
    EXPECT_TRUE(m->isBackgroundMusicPlaying());

    // Three independent reasons why music may not play, each with the call that lifts it. Every
    // row must undo its own block, or the next one would start with music already barred.
    struct Case {
        const char* what;
        std::function<void()> block;
        std::function<void()> unblock;
    } cases[] = {
        {"muted", [&] { m->setMute(true); }, [&] { m->setMute(false); }},
        {"disabled", [&] { m->setEnabled(false); }, [&] { m->setEnabled(true); }},
        {"music not allowed", [&] { m->setMode(kCDAudioModeFxOnly); }, [&] { m->setMode(kCDAudioModeFxPlusMusic); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->playBackgroundMusic(music, true);
        c.block();
        // Loading the held file again must neither start it while blocked nor, with the play call
        // below, leave it at its old position: the time is exactly 0 afterwards.
        m->preloadBackgroundMusic(music);
        EXPECT_FALSE(m->isBackgroundMusicPlaying());
        m->playBackgroundMusic(music, true);
        EXPECT_FALSE(m->isBackgroundMusicPlaying());
        EXPECT_DOUBLE_EQ(bg->audioSourcePlayer()->currentTime(), 0.0);
        c.unblock();
    }
}

TEST_F(AudioManagerTest, DisablingLeavesMusicSilentAtItsStart)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    m->playBackgroundMusic(music, true);
    ASSERT_TRUE(waitFor([&] { return m->backgroundMusic()->audioSourcePlayer()->currentTime() > 0.05; }));
    m->setEnabled(false);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Disabling also rewinds, so a later start begins at the beginning and not where the music was
    // cut off.
    EXPECT_DOUBLE_EQ(m->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.0);
    EXPECT_FALSE(m->soundEngine()->enabled());
    m->playBackgroundMusic(music, true);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->setEnabled(true);
    m->playBackgroundMusic(music, true);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MissingMusicPlaysNothing)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    // 500 equal bytes under an mp3 name: a file that exists but can't be decoded, beside one that
    // doesn't exist. Both must leave the source without a player.
    audiotest::writeBytes(tempDir() + "noise.mp3", std::string(500, '\x11'));
    for (const char* name : {"missing.ogg", "noise.mp3"}) {
        m->playBackgroundMusic(tempDir() + name, false);
        EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer(), nullptr);
        EXPECT_FALSE(m->isBackgroundMusicPlaying());
        m->pauseBackgroundMusic();
        m->resumeBackgroundMusic();
        m->rewindBackgroundMusic();
        // One error for the failed load and none from the three calls made without a player.
        // Taking the entries also empties the log for the next name.
        EXPECT_EQ(audiotest::takeErrors().size(), 1u);
    }
}

TEST_F(AudioManagerTest, InterruptionTakesTheContextAndGivesItBack)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    CDAudioSession* session = CDAudioSession::sharedInstance();
    m->playBackgroundMusic(music, true);
    session->injectBeginInterruption();
    EXPECT_TRUE(m->interrupted());
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(m->backgroundMusic()->audioSourcePlayer()->isPlaying());
    session->injectBeginInterruption();  // once per interruption

    // The first three activations fail and the fourth succeeds, with a half-second delay asked for
    // after each failure, hence three entries of 0.5.
    session->setActivationFailures(3);
    session->injectEndInterruption();
    EXPECT_FALSE(m->interrupted());
    EXPECT_EQ(sleeps, std::vector<double>(3, 0.5));
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(alcGetCurrentContext(), m->soundEngine()->openALContext());
    EXPECT_TRUE(m->isBackgroundMusicPlaying());

    // A session that never comes back: 10 retries, then the context anyway.
    sleeps.clear();
    session->injectBeginInterruption();
    // The counter runs on through the session's life, so the test compares the difference. One
    // first try and 10 retries make 11 attempts with 10 delays between them.
    int attempts = session->activationAttempts();
    session->setActivationFailures(100);
    session->injectEndInterruption();
    EXPECT_EQ(sleeps.size(), 10u);
    EXPECT_EQ(session->activationAttempts() - attempts, 11);
    // The context is made current even when the session stays inactive.
    EXPECT_EQ(alcGetCurrentContext(), m->soundEngine()->openALContext());
}

TEST_F(AudioManagerTest, MusicThatMayNotPlayStaysSilentAfterAnInterruption)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    m->playBackgroundMusic(music, true);
    CDAudioSession::sharedInstance()->injectBeginInterruption();
    // The mode changes during the interruption, so its end must go by what is allowed now and not
    // by what was playing when it began.
    m->setMode(kCDAudioModeFxOnly);
    CDAudioSession::sharedInstance()->injectEndInterruption();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, EffectWithoutContextBringsItBackWhileInterrupted)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    ASSERT_TRUE(m->soundEngine()->loadBuffer(0, shortMusic));
    // Called on the manager directly, so the session itself is not told of an interruption.
    m->beginInterruption();
    // This effect is lost: the engine finds no current context, calls the handler that brings it
    // back and still reports no source. The same call succeeds the second time.
    EXPECT_EQ(m->soundEngine()->playSound(0, 0, 1, 0, 1, false), CD_NO_SOURCE);
    EXPECT_FALSE(m->interrupted());  // the bad-context handler resumed
    EXPECT_EQ(alcGetCurrentContext(), m->soundEngine()->openALContext());
    EXPECT_NE(m->soundEngine()->playSound(0, 0, 1, 0, 1, false), CD_NO_SOURCE);
}

TEST_F(AudioManagerTest, EndingWhileInterruptedStillClosesTheDevice)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    m->playBackgroundMusic(music, true);
    m->beginInterruption();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // Ending must work without a current context. A second manager in the same process shows that
    // the device was released and that the interrupted state did not carry over.
    CDAudioManager::end();
    CDAudioManager* again = manager(kCDAudioModeFxPlusMusic);
    EXPECT_TRUE(again->soundEngine()->functioning());
    EXPECT_EQ(alcGetCurrentContext(), again->soundEngine()->openALContext());
    EXPECT_FALSE(again->interrupted());
}

TEST_F(AudioManagerTest, StreamPlayerPositionAndLoops)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    // The test owns this player, which uses the engine's context. It is destroyed on leaving the
    // test body, before TearDown ends the manager and its context.
    std::unique_ptr<CDStreamPlayer> player = CDStreamPlayer::create(music, m->soundEngine()->openALContext());
    ASSERT_NE(player, nullptr);
    EXPECT_DOUBLE_EQ(player->duration(), 4.0);
    player->setCurrentTime(1.5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    // Positions are clamped to the file: 99 becomes the 4 second duration, and both -1 and NaN
    // become 0.
    player->setCurrentTime(99.0);
    EXPECT_DOUBLE_EQ(player->currentTime(), 4.0);
    player->setCurrentTime(-1.0);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
    player->setCurrentTime(NAN);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);

    // Played three times over (two loops), then it ends, back at its start.
    struct Counter : CDStreamPlayerDelegate {
        int finished = 0;
        void streamPlayerDidFinishPlaying(CDStreamPlayer*, bool) override { ++finished; }
    } counter;
    std::unique_ptr<CDStreamPlayer> shortPlayer =
        CDStreamPlayer::create(shortMusic, m->soundEngine()->openALContext());
    ASSERT_NE(shortPlayer, nullptr);
    shortPlayer->setDelegate(&counter);
    // Two loops mean three plays of 0.1 seconds each, and the delegate hears one end for all of
    // them, not one per play.
    shortPlayer->setNumberOfLoops(2);
    shortPlayer->play();
    ASSERT_TRUE(waitFor([&] {
        CDMainThread::runPending();
        return counter.finished == 1;
    }));
    EXPECT_FALSE(shortPlayer->isPlaying());
    EXPECT_DOUBLE_EQ(shortPlayer->currentTime(), 0.0);

    // A player that goes away before its end is delivered is not called.
    shortPlayer->setNumberOfLoops(0);
    shortPlayer->play();
    // The queue is deliberately not run here: the end has to be still waiting when the player is
    // destroyed, so that running it afterwards proves the notice is dropped.
    ASSERT_TRUE(waitFor([&] { return !shortPlayer->isPlaying(); }));  // the end is posted
    shortPlayer.reset();
    CDMainThread::runPending();
    EXPECT_EQ(counter.finished, 1);
}

TEST_F(AudioManagerTest, ResignAndBecomeActive)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    // With true the manager handles both resigning and becoming active by itself, so posting the
    // notifications is all the test does.
    m->setResignBehavior(kCDResignStopPlay, true);
    m->playBackgroundMusic(music, true);
    CDNotificationCenter::defaultCenter().post("UIApplicationWillResignActiveNotification");
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Marks the pause as the system's, which lets becoming active resume the music. The category
    // changes to ambient meanwhile and returns with the music.
    EXPECT_TRUE(m->backgroundMusic()->systemPaused());
    EXPECT_EQ(CDAudioSession::sharedInstance()->category(), CDAudioSessionCategoryAmbient);
    CDNotificationCenter::defaultCenter().post("UIApplicationDidBecomeActiveNotification");
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    EXPECT_EQ(CDAudioSession::sharedInstance()->category(), CDAudioSessionCategorySoloAmbient);
    CDNotificationCenter::defaultCenter().post("UIApplicationWillTerminateNotification");
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, AsynchronousCreation)
{
    int initialised = 0;
    CDNotificationCenter::defaultCenter().addObserver(this, kCDN_AudioManagerInitialised, [&] { ++initialised; });
    CDAudioManager::initAsynchronously(kCDAudioModeFxOnly);
    // Asked for right after the start, the manager must already be complete and in the requested
    // mode. The notice comes separately, through the main-thread queue.
    CDAudioManager* m = CDAudioManager::sharedManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerInitialised);
    EXPECT_EQ(m->mode(), kCDAudioModeFxOnly);
    ASSERT_TRUE(waitFor([&] {
        CDMainThread::runPending();
        return initialised == 1;
    }));
    CDAudioManager::end();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kCDManagerUninitialised);
}

TEST_F(AudioManagerTest, BufferManagerLoadsEachPathOnceAndReusesIds)
{
    CDAudioManager* m = manager();
    CDBufferManager* buffers = new CDBufferManager(m->soundEngine());
    std::string a = audiotest::writeWav16("a.wav", 1, 8000, 800);
    std::string b = audiotest::writeWav16("b.wav", 1, 8000, 1600);
    // With false the path is only looked up, so a file not yet loaded gives -1 and uses up no id.
    EXPECT_EQ(buffers->bufferForFile(a, false), -1);
    EXPECT_EQ(buffers->bufferForFile(a, true), 0);
    EXPECT_EQ(buffers->bufferForFile(a, true), 0);
    EXPECT_EQ(buffers->bufferForFile(b, true), 1);
    EXPECT_EQ(buffers->bufferForFile(tempDir() + "none.wav", true), -1);  // id 2 back to the free list
    EXPECT_EQ(buffers->bufferForFile(tempDir() + "none.wav", true), -1);
    // Frees id 0 on top of id 2, which the failed loads gave back. The next new file therefore
    // takes 0 and the one after it 2. Releasing a path that was never loaded changes nothing.
    buffers->releaseBufferForFile(a);
    buffers->releaseBufferForFile(tempDir() + "never.wav");
    EXPECT_FALSE(m->soundEngine()->validateBufferId(0));
    std::string c = audiotest::writeWav16("c.wav", 1, 8000, 400);
    EXPECT_EQ(buffers->bufferForFile(c, true), 0);  // most recently freed first
    EXPECT_EQ(buffers->bufferForFile(a, true), 2);
    // 400 mono frames of 16 bits are 800 bytes, which shows that id 0 now holds c.wav and not the
    // 1600 bytes of a.wav.
    EXPECT_EQ(m->soundEngine()->bufferSizeInBytes(0), 800);
    buffers->release();
}

// A target that just stores its two flags, so the test can see what the group set. Being a Ref, it
// also shows through its count whether the group holds it.
class Switch : public kite::Ref, public CDAudioInterruptProtocol {
public:
    bool mute() const override { return muted; }
    void setMute(bool m) override { muted = m; }
    bool enabled() const override { return on; }
    void setEnabled(bool e) override { on = e; }
    bool muted = false;
    bool on = true;
};

TEST_F(AudioManagerTest, InterruptTargetGroupSwitchesItsTargets)
{
    auto* group = new CDAudioInterruptTargetGroup();
    auto* a = new Switch();
    auto* b = new Switch();
    group->addAudioInterruptTarget(a);
    group->setMute(true);
    group->setEnabled(false);
    EXPECT_TRUE(a->muted);
    EXPECT_FALSE(a->on);
    group->addAudioInterruptTarget(b);  // takes the group's values
    EXPECT_TRUE(b->muted);
    EXPECT_FALSE(b->on);
    group->removeAudioInterruptTarget(a);
    group->setMute(false);
    // A removed target keeps the values it had; later changes to the group pass it by.
    EXPECT_TRUE(a->muted);
    EXPECT_FALSE(b->muted);
    // One reference is the test's and one the group's. Releasing the group gives its own back.
    EXPECT_EQ(b->getReferenceCount(), 2u);
    group->release();
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
}

// ---- faders ----------------------------------------------------------------

TEST(FloatInterpolator, CurvesAtExactPoints)
{
    // Values are start + (end - start) * curve(t). The S-curve is t * t * (3 - 2t), so 0.25 gives
    // 0.0625 * 2.5 = 0.15625. Times past 1 count as 1, and NaN gives the end value. The
    // exponential curve differs by direction: rising it is still at 0.03025 halfway, falling it
    // has lost half by 0.1.
    struct Case {
        int type;
        float start, end, t, expected;
    } cases[] = {
        {kCDInterpolationLinear, 1, 0, 0.25f, 0.75f},
        {kCDInterpolationLinear, 1, 0, 1.0f, 0.0f},
        {kCDInterpolationLinear, 1, 0, 2.0f, 0.0f},
        {kCDInterpolationSCurve, 0, 1, 0.5f, 0.5f},
        {kCDInterpolationSCurve, 0, 1, 0.25f, 0.15625f},
        {kCDInterpolationExponential, 0, 1, 0.0f, 0.0f},
        {kCDInterpolationExponential, 0, 1, 0.5f, 0.03025f},
        {kCDInterpolationExponential, 0, 1, 1.0f, 1.0f},
        {kCDInterpolationExponential, 1, 0, 0.0f, 1.0f},
        {kCDInterpolationExponential, 1, 0, 0.1f, 0.5f},
        {42, 2, 4, 0.5f, 3.0f},  // unknown types are linear
        {kCDInterpolationSCurve, 3, 5, NAN, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.start << "->" << c.end << " at " << c.t);
        auto* i = new CDFloatInterpolator(c.type, c.start, c.end);
        EXPECT_NEAR(i->interpolate(c.t), c.expected, 1e-6);
        i->release();
    }
    auto* rise = new CDFloatInterpolator(kCDInterpolationExponential, 0, 1);
    // Just before its end the rising curve is near 0.999, so the exact 1.0 expected at t = 1 is a
    // separate case and not the curve's own value.
    EXPECT_NEAR(rise->interpolate(0.99999f), 0.999f, 1e-3);
    rise->release();
}

TEST_F(AudioManagerTest, FadersMoveTheirPropertyAndStopTheirTarget)
{
    CDAudioManager* m = manager(kCDAudioModeFxPlusMusic);
    CDSoundEngine* engine = m->soundEngine();
    ASSERT_TRUE(engine->loadBuffer(0, music));
    CDSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    // Looping keeps the sound from ending by itself, so only the fader can have stopped it below.
    source->setLooping(true);
    source->play();

    auto* fader = new CDSoundSourceFader(source, kCDInterpolationLinear, 1.0f, 0.0f);
    EXPECT_EQ(fader->_allowableType(), typeid(CDSoundSource));
    fader->setStopTargetWhenComplete(true);
    fader->modify(0.25f);
    EXPECT_FLOAT_EQ(source->gain(), 0.75f);
    EXPECT_TRUE(source->isPlaying());
    // The end can be moved during a fade. At 1.0 the gain is the new 0.1, and reaching the end
    // stops the source as asked.
    fader->setEndValue(0.1f);
    EXPECT_FLOAT_EQ(fader->endValue(), 0.1f);
    fader->modify(1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 0.1f);
    EXPECT_FALSE(source->isPlaying());
    fader->release();

    auto* panner = new CDSoundSourcePanner(source, kCDInterpolationSCurve, -1.0f, 1.0f);
    // Halfway along the S-curve is 0.5, the middle of -1 to 1. The source is stopped by now, but
    // its pan and pitch can still be set.
    panner->modify(0.5f);
    EXPECT_FLOAT_EQ(source->pan(), 0.0f);
    panner->release();
    auto* bender = new CDSoundSourcePitchBender(source, kCDInterpolationLinear, 1.0f, 2.0f);
    bender->modify(0.5f);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    bender->release();

    auto* engineFader = new CDSoundEngineFader(engine, kCDInterpolationLinear, 1.0f, 0.5f);
    engineFader->modify(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.75f);
    engineFader->release();

    m->playBackgroundMusic(music, true);
    auto* musicFader = new CDLongAudioSourceFader(m->backgroundMusic(), kCDInterpolationLinear, 1.0f, 0.0f);
    musicFader->setStopTargetWhenComplete(true);
    musicFader->modify(0.5f);
    EXPECT_FLOAT_EQ(m->backgroundMusic()->volume(), 0.5f);
    musicFader->modify(1.0f);
    EXPECT_EQ(m->backgroundMusic()->volume(), 0.0f);
    // For long sources, stopping at the end of a fade shows as paused.
    EXPECT_TRUE(m->backgroundMusic()->paused());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    musicFader->release();

    // A target of another class is not touched.
    auto* wrong = new CDSoundSourceFader(engine, kCDInterpolationLinear, 0.0f, 0.0f);
    wrong->modify(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.75f);
    wrong->release();
}

} // namespace
