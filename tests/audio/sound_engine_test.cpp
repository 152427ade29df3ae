// The sound engine over OpenAL Soft's wave backend: buffers from real files,
// the source table and its groups, handles, switches and the loader thread.

#include "audio_fixture.h"

#include "kite/audio/CDAudioFile.h"
#include "kite/audio/CDAudioManager.h"
#include "kite/audio/CDSoundEngine.h"
#include "kite/foundation/Ref.h"

#include <sys/stat.h>

using namespace KiteAudio;
using audiotest::tempDir;

namespace {

// Drives the engine through its public calls and checks the results both through its own getters
// and through OpenAL queries on the same source ids. Every test starts with a new engine whose
// buffer 0 holds a one-second mono tone. The current OpenAL context, the error log, the
// autorelease pool and the notification centre belong to the whole process, so tests clear or
// restore them around their own work. Notifications from the loader thread wait until
// CDMainThread::runPending() is called, and TearDown drains what is left.
class SoundEngineTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, so the engine is assigned
    // before the first one.
    void SetUp() override
    {
        audiotest::takeErrors();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->functioning());
        tone = audiotest::writeWav16("tone.wav", 1, 22050, 22050);
        ASSERT_TRUE(engine->loadBuffer(0, tone));
    }
    void TearDown() override
    {
        // Autoreleased sound handles go first, while their engine still exists.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        engine->release();
        // Observers capture locals of a test body that has already returned. They must be gone
        // before the pending posts run, or a late post would write to a dead counter.
        CDNotificationCenter::defaultCenter().removeObserver(this);
        CDMainThread::runPending();
    }

    // Counts by OpenAL's own state, so paused, stopped and never started sources add nothing. The
    // queries act on the current context, which must be this engine's.
    int playingCount()
    {
        int n = 0;
        for (int i = 0; i < engine->sourceTotal(); ++i) {
            ALint state = 0;
            alGetSourcei(engine->sourceInfo(i).sourceId, AL_SOURCE_STATE, &state);
            n += state == AL_PLAYING ? 1 : 0;
        }
        return n;
    }

    // Holds the one reference made by new; TearDown gives it back, so a test must not release it.
    CDSoundEngine* engine = nullptr;
    std::string tone;
};

// The first five fields describe the file to write, the last three what must come out of it. The
// byte count is frames times channels times the sample size in the buffer, not in the file:
// mono24.aiff gives 8000 * 1 * 2 = 16000, although its samples take three bytes each on disk.
struct FileCase {
    const char* name;
    int format;
    int channels;
    int rate;
    int frames;
    int alFormat;
    int bytes;
    float seconds;
};

TEST_F(SoundEngineTest, BufferLengthsComeFromTheFilesTheyWereReadFrom)
{
    const FileCase cases[] = {
        {"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, CD_FORMAT_STEREO16, 176400, 1.0f},
        {"mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 4000, CD_FORMAT_MONO8, 4000, 0.5f},
        {"stereo8.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 8000, 8000, CD_FORMAT_STEREO8, 16000, 1.0f},
        {"noextension", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 11025, 11025, CD_FORMAT_MONO16, 22050, 1.0f},
        // Other formats go through the converting reader: 16-bit samples.
        {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 11025, CD_FORMAT_MONO16, 22050, 0.5f},
        {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 16000, 8000, CD_FORMAT_STEREO16, 32000, 0.5f},
        {"mono24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 8000, 8000, CD_FORMAT_MONO16, 16000, 1.0f},
        {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 22050, CD_FORMAT_MONO16, 44100, 1.0f},
    };
    // Starts at 1 so that the tone in buffer 0 stays as SetUp loaded it.
    int id = 1;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = audiotest::writeSound(c.name, c.format, c.channels, c.rate, c.frames);
        CDDecodedSound sound;
        // The sample format is checked on the decoded sound, the other figures on the buffer the
        // engine makes from the same file.
        ASSERT_TRUE(readAudioFileForOpenAL(path, &sound));
        EXPECT_EQ(sound.format, c.alFormat);
        ASSERT_TRUE(engine->loadBuffer(id, path));
        EXPECT_EQ(engine->bufferSizeInBytes(id), c.bytes);
        EXPECT_EQ(engine->bufferFrequencyInHertz(id), c.rate);
        // Duration is bytes over bytes per second: 176400 / (44100 * 4) = 1.0 for the first case.
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(id), c.seconds);
        ++id;
    }
    // Past the table, below it, and inside it but never loaded: all three answer -1, and the last
    // check shows that asking logs no error.
    EXPECT_EQ(engine->bufferDurationInSeconds(999), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(-1), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(50), -1);
    EXPECT_TRUE(audiotest::takeErrors().empty());
}

TEST_F(SoundEngineTest, ReaderFollowsTheExtension)
{
    EXPECT_EQ(readerForPath("a/b.wav"), CDAudioReader::Pcm);
    EXPECT_EQ(readerForPath("a/B.WAV"), CDAudioReader::Pcm);
    // The dot belongs to the directory, so this path has no extension and takes the PCM reader, as
    // noextension does above.
    EXPECT_EQ(readerForPath("a.b/noext"), CDAudioReader::Pcm);
    EXPECT_EQ(readerForPath("a/b.ogg"), CDAudioReader::Converted);
    // The whole extension has to match; starting with "wav" is not enough.
    EXPECT_EQ(readerForPath("a/b.wave"), CDAudioReader::Converted);
}

TEST_F(SoundEngineTest, UnreadableFilesLogAnErrorAndLoadNothing)
{
    std::string whole = audiotest::readBytes(audiotest::writeWav16("whole.wav", 1, 8000, 8000));
    // The header still promises all 8000 samples, but half of the file is gone.
    audiotest::writeBytes(tempDir() + "cut-data.wav", whole.substr(0, whole.size() / 2));
    // Thirty bytes end before the 44 of a plain WAV header are complete.
    audiotest::writeBytes(tempDir() + "cut-header.wav", whole.substr(0, 30));
    // A whole header whose data chunk declares 2 GB: refused before decoding.
    std::string huge = whole.substr(0, whole.find("data") + 8);
    // The cut above ends right after the data chunk's size field, so the last four bytes are that
    // size. It is little-endian: 0x7FFFFFF0, or 2147483632 bytes.
    huge.replace(huge.size() - 4, 4, std::string("\xf0\xff\xff\x7f", 4));
    audiotest::writeBytes(tempDir() + "huge-data.wav", huge);
    audiotest::writeBytes(tempDir() + "empty.wav", "");
    audiotest::writeBytes(tempDir() + "garbage.ogg", std::string(3000, '\x5a'));
    std::string flac = audiotest::readBytes(audiotest::writeSound("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                                  1, 8000, 8000));
    audiotest::writeBytes(tempDir() + "cut.flac", flac.substr(0, flac.size() / 2));
    // The stream information, then a metadata block claiming 16 MB that is
    // not there: refused before the decoder allocates it.
    std::string hugeMeta = flac.substr(0, 42);
    // 42 bytes are the 4-byte marker, a 4-byte block header and 34 bytes of stream information.
    // The top bit of byte 4 marks the last metadata block; clearing it makes a decoder go on to
    // the block appended next.
    hugeMeta[4] = char(hugeMeta[4] & 0x7F);
    // The top bit of 0x84 marks the last block, and the three bytes after it claim 0xFFFFFF =
    // 16777215 bytes, of which 64 follow.
    hugeMeta += std::string("\x84\xff\xff\xff", 4) + std::string(64, 'x');
    audiotest::writeBytes(tempDir() + "huge-meta.flac", hugeMeta);
    audiotest::writeSound("pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, 800);
    audiotest::writeSound("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 800);
    // The extension alone picks the reader, so the PCM reader gets AIFF content here and has to
    // turn it down.
    audiotest::writeSound("aiff-named.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 800);
    audiotest::writeSound("three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 8000, 800);
    std::filesystem::create_directories(tempDir() + "adir.wav");
    // Opening a FIFO for reading normally waits for a writer, and there is none: a loader that did
    // so would hang the test instead of failing it.
    mkfifo((tempDir() + "fifo.wav").c_str(), 0600);

    const char* names[] = {"missing.wav", "cut-data.wav", "cut-header.wav", "huge-data.wav", "empty.wav",
                           "garbage.ogg", "cut.flac",     "huge-meta.flac", "pcm24.wav",     "float.wav",
                           "aiff-named.wav", "three.flac", "adir.wav",      "fifo.wav"};
    // Drops whatever was logged while the files were made, since the loop expects exactly one
    // error per name.
    audiotest::takeErrors();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(engine->loadBuffer(5, tempDir() + name));
        EXPECT_NE(engine->bufferState(5), CD_BS_LOADED);
        std::vector<std::string> errors = audiotest::takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(name), std::string::npos) << errors[0];
    }
    EXPECT_EQ(engine->playSound(5, 0, 1, 0, 1, false), CD_SOUND_REFUSED);
}

// By default all 32 sources form one group, and a play takes the next source in table order.
TEST_F(SoundEngineTest, PlaysTakeTheGroupsSourcesInRotation)
{
    ASSERT_EQ(engine->sourceTotal(), 32);
    std::vector<ALuint> played;
    for (int i = 0; i < 33; ++i) {
        ALuint source = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
        ASSERT_NE(source, CD_SOUND_REFUSED);
        ASSERT_NE(source, CD_NO_SOURCE);
        played.push_back(source);
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(played[i], engine->sourceInfo(i).sourceId);
    }
    // The 33rd cut off the first and plays on its source.
    EXPECT_EQ(played[32], played[0]);
    // Still 32 after 33 plays, because the last one replaced a sound instead of adding one.
    EXPECT_EQ(playingCount(), 32);

    engine->stopSound(played[5]);
    EXPECT_EQ(playingCount(), 31);
    engine->stopAllSounds();
    EXPECT_EQ(playingCount(), 0);
}

TEST_F(SoundEngineTest, NonInterruptibleGroupAnswersNoSourceWhenAllPlay)
{
    const int groups[] = {2, 30};
    ASSERT_TRUE(engine->defineSourceGroups(groups, 2));
    // Without this a full group would cut off its oldest sound, as the rotation test shows.
    engine->setSourceGroupNonInterruptible(0, true);
    ALuint a = engine->playSound(0, 0, 1, 0, 1, true);
    ALuint b = engine->playSound(0, 0, 1, 0, 1, true);
    EXPECT_EQ(a, engine->sourceInfo(0).sourceId);
    EXPECT_EQ(b, engine->sourceInfo(1).sourceId);
    // A play that finds no source must leave the group's rotation where it was.
    int startBefore = engine->sourceGroups()[0].startIndex;
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, true), CD_NO_SOURCE);
    EXPECT_EQ(engine->sourceGroups()[0].startIndex, startBefore);
    // Group 1 starts after group 0's sources.
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), engine->sourceInfo(2).sourceId);
    // Once a source is free again it is taken.
    engine->stopSound(a);
    // The other source of the group is still playing, so the one just stopped is the only possible
    // answer.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), a);
}

// Separates the two failure codes: refused means that the buffer or a switch forbids the sound, no
// source means that the group cannot supply one.
TEST_F(SoundEngineTest, RefusedAndNoSourceCodes)
{
    EXPECT_EQ(engine->playSound(7, 0, 1, 0, 1, false), CD_SOUND_REFUSED);      // empty buffer
    EXPECT_EQ(engine->playSound(100000, 0, 1, 0, 1, false), CD_SOUND_REFUSED); // outside the table
    EXPECT_EQ(engine->playSound(0, 3, 1, 0, 1, false), CD_NO_SOURCE);          // no such group
    EXPECT_EQ(engine->playSound(0, -1, 1, 0, 1, false), CD_NO_SOURCE);

    engine->setSourceGroupEnabled(0, true);  // silences the group
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), CD_SOUND_REFUSED);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, true), CD_SOUND_REFUSED);

    engine->setEnabled(false);
    // The sound started just above was playing, so zero shows that disabling the engine also stops
    // what is running.
    EXPECT_EQ(playingCount(), 0);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), CD_SOUND_REFUSED);
    engine->setEnabled(true);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), CD_SOUND_REFUSED);
}

TEST_F(SoundEngineTest, GroupDefinitionsThatDoNotFitAreRefused)
{
    // 20 + 13 = 33, one more than the 32 sources. The other list needs only 8 but has a group
    // without sources.
    const int tooMany[] = {20, 13};
    const int emptyGroup[] = {4, 0, 4};
    audiotest::takeErrors();
    EXPECT_FALSE(engine->defineSourceGroups(tooMany, 2));
    EXPECT_FALSE(engine->defineSourceGroups(emptyGroup, 3));
    EXPECT_EQ(audiotest::takeErrors().size(), 2u);
    // A refused definition leaves the previous layout in force.
    EXPECT_EQ(engine->sourceGroupTotal(), 1);
    EXPECT_EQ(engine->sourceGroups()[0].totalSources, 32);

    // Integer and floating-point values both count as sizes, and 8 + 24 = 32 just fits.
    kite::ValueVector defs{kite::Value(8), kite::Value(24.0)};
    EXPECT_TRUE(engine->defineSourceGroups(defs));
    EXPECT_EQ(engine->sourceGroupTotal(), 2);
    kite::ValueVector withText{kite::Value(8), kite::Value("x")};
    EXPECT_FALSE(engine->defineSourceGroups(withText));  // the text counts as an empty group
}

// Valid ids end one below the total, so loading id 64 into a table of 64 already needs a step. Id
// 100 needs two: 80 + 16 = 96 is still too small, 112 is enough.
TEST_F(SoundEngineTest, BufferTableGrowsInStepsOfSixteen)
{
    EXPECT_EQ(engine->bufferTotal(), 64);
    ASSERT_TRUE(engine->loadBuffer(64, tone));
    EXPECT_EQ(engine->bufferTotal(), 80);
    ASSERT_TRUE(engine->loadBuffer(100, tone));
    EXPECT_EQ(engine->bufferTotal(), 112);

    // A new engine starts from 64 again. Id 80 does not fit in 80 entries, so the table goes
    // straight to 96.
    CDSoundEngine* other = new CDSoundEngine();
    ASSERT_TRUE(other->loadBuffer(80, tone));
    EXPECT_EQ(other->bufferTotal(), 96);
    other->release();
}

TEST_F(SoundEngineTest, LoadingOverALoadedBufferAndUnloading)
{
    std::string longer = audiotest::writeWav16("longer.wav", 2, 22050, 44100);
    // Buffer 0 has to be in use when it is replaced: OpenAL does not let a buffer's data change
    // while a source holds it.
    ALuint source = engine->playSound(0, 0, 1, 0, 1, true);
    ASSERT_NE(source, CD_NO_SOURCE);
    ASSERT_TRUE(engine->loadBuffer(0, longer));
    EXPECT_EQ(engine->bufferSizeInBytes(0), 44100 * 4);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING);  // the old sound was detached first
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_EQ(engine->bufferState(0), CD_BS_EMPTY);
    EXPECT_FALSE(engine->unloadBuffer(-3));
    // A load without data marks the entry as failed, which is distinct from the empty state that
    // unloading leaves.
    EXPECT_FALSE(engine->loadBufferFromData(3, nullptr, CD_FORMAT_MONO16, 0, 8000));
    EXPECT_EQ(engine->bufferState(3), CD_BS_FAILED);
}

TEST_F(SoundEngineTest, MuteKeepsTheMasterGainSetMeanwhile)
{
    engine->setMasterGain(0.8f);
    engine->setMute(true);
    // Starts at a value no gain can have, so a query that wrote nothing cannot pass for silence.
    float listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.8f);
    // While muted, a new gain is stored but not sent to the listener; unmuting applies 0.3, not
    // the 0.8 from before the mute.
    engine->setMasterGain(0.3f);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    engine->setMute(false);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(listener, 0.3f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.3f);
    EXPECT_TRUE(engine->getGainWorks());
}

TEST_F(SoundEngineTest, MixerRateReachesTheNextDevice)
{
    CDSoundEngine::setMixerSampleRate(22050.0f);
    CDSoundEngine* other = new CDSoundEngine();
    // The rate is static and applies to devices opened later. It is put back before the first
    // assertion, so a failure cannot carry 22050 into the following tests.
    CDSoundEngine::setMixerSampleRate(44100.0f);
    ASSERT_TRUE(other->functioning());
    ALCint rate = 0;
    alcGetIntegerv(alcGetContextsDevice(other->openALContext()), ALC_FREQUENCY, 1, &rate);
    EXPECT_EQ(rate, 22050);
    other->release();
    // The current context is process-wide, and the second engine's is gone; this engine needs its
    // own back.
    alcMakeContextCurrent(engine->openALContext());
}

TEST_F(SoundEngineTest, ResumeOnlyResumesPausedSources)
{
    ALuint source = engine->playSound(0, 0, 1, 0, 1, true);
    engine->pauseSound(source);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PAUSED);
    engine->resumeSound(source);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    engine->stopSound(source);
    // OpenAL's play call would restart a stopped source from the beginning, so resuming has to
    // look at the state first.
    engine->resumeSound(source);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);

    engine->playSound(0, 0, 1, 0, 1, true);
    engine->playSound(0, 0, 1, 0, 1, true);
    engine->pauseAllSounds();
    EXPECT_EQ(playingCount(), 0);
    engine->resumeAllSounds();
    // Two, not three: the source stopped earlier stays silent.
    EXPECT_EQ(playingCount(), 2);
}

TEST_F(SoundEngineTest, HandleKeepsItsSourceUntilReleased)
{
    CDSoundSource* handle = engine->soundSourceForSound(0, 0);
    ASSERT_NE(handle, nullptr);
    // The pool holds the handle's other reference; without this one the handle would die when the
    // pool is cleared.
    handle->retain();
    EXPECT_EQ(handle->soundId(), 0);
    EXPECT_EQ(handle->sourceIndex(), 0);
    EXPECT_FLOAT_EQ(handle->durationInSeconds(), 1.0f);
    // Forty plays go round the table more than once, so the rotation must pass over the reserved
    // source every time.
    for (int i = 0; i < 40; ++i) {
        EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), handle->sourceId());
    }
    handle->setGain(0.5f);
    handle->setPitch(1.5f);
    handle->setPan(-1.0f);
    handle->setLooping(true);
    EXPECT_FLOAT_EQ(handle->gain(), 0.5f);
    EXPECT_FLOAT_EQ(handle->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(handle->pan(), -1.0f);
    EXPECT_TRUE(handle->looping());
    EXPECT_TRUE(handle->play());
    EXPECT_TRUE(handle->isPlaying());
    handle->setMute(true);
    EXPECT_FLOAT_EQ(handle->gain(), 0.5f);
    // Works like the engine's mute: a gain set meanwhile is kept and heard once the mute ends.
    handle->setGain(0.25f);
    handle->setMute(false);
    EXPECT_FLOAT_EQ(handle->gain(), 0.25f);
    handle->setEnabled(false);
    EXPECT_FALSE(handle->isPlaying());
    EXPECT_FALSE(handle->play());
    handle->setEnabled(true);

    // Drops the pool's reference first, so that the release below really is the last one and frees
    // the source.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    handle->release();  // the last reference: the source is free again
    engine->stopAllSounds();
    bool taken = false;
    // Thirty-two plays are enough to go round the whole table once, so source 0 has to come up if
    // it is free.
    for (int i = 0; i < 32; ++i) {
        taken = taken || engine->playSound(0, 0, 1, 0, 1, false) == engine->sourceInfo(0).sourceId;
    }
    EXPECT_TRUE(taken);
}

TEST_F(SoundEngineTest, HandleOutlivingItsEngineDoesNothing)
{
    CDSoundEngine* other = new CDSoundEngine();
    ASSERT_TRUE(other->loadBuffer(0, tone));
    CDSoundSource* handle = other->soundSourceForSound(0, 0);
    ASSERT_NE(handle, nullptr);
    handle->retain();
    other->release();
    alcMakeContextCurrent(engine->openALContext());
    // The handle lives on through the test's reference, but without an engine it answers false and
    // -1 instead of touching a source.
    EXPECT_FALSE(handle->play());
    EXPECT_EQ(handle->durationInSeconds(), -1.0f);
    handle->release();
}

TEST_F(SoundEngineTest, AsynchronousLoadsFinishAndPostOnTheMainThread)
{
    int completions = 0;
    CDNotificationCenter::defaultCenter().addObserver(this, kCDN_AsynchLoadComplete, [&] { ++completions; });
    std::vector<CDBufferLoadRequest> requests;
    for (int i = 1; i <= 6; ++i) {
        requests.emplace_back(i, audiotest::writeWav16("async" + std::to_string(i) + ".wav", 1, 8000, 800 * i));
    }
    // One missing file among seven: progress must still reach 1.0 and the other six buffers must
    // load.
    requests.emplace_back(7, tempDir() + "not-there.wav");
    engine->loadBuffersAsynchronously(requests);
    engine->waitForAsynchronousLoads();
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(engine->bufferSizeInBytes(i), 1600 * i);
    }
    EXPECT_FALSE(engine->validateBufferId(7));
    EXPECT_EQ(completions, 0);  // delivered on the main thread only
    // One post for the whole batch, not one per buffer.
    EXPECT_EQ(CDMainThread::runPending(), 1u);
    EXPECT_EQ(completions, 1);
}

TEST_F(SoundEngineTest, EngineGoingAwayJoinsItsLoader)
{
    CDSoundEngine* other = new CDSoundEngine();
    std::vector<CDBufferLoadRequest> requests;
    // Forty files make it likely that the loader is still busy when the engine is released.
    for (int i = 0; i < 40; ++i) {
        requests.emplace_back(i, tone);
    }
    other->loadBuffersAsynchronously(requests);
    other->release();  // returns only once the loader has stopped
    // Anything the loader queued before it stopped now runs without its engine.
    CDMainThread::runPending();
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_TRUE(engine->validateBufferId(0));
}

TEST_F(SoundEngineTest, LostContextAnswersNoSourceAndPosts)
{
    int posts = 0;
    CDNotificationCenter::defaultCenter().addObserver(this, kCDN_BadAlContext, [&] { ++posts; });
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), CD_NO_SOURCE);
    // Posted during the call itself, with no runPending() in between, unlike the loader's
    // notification.
    EXPECT_EQ(posts, 1);
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), CD_NO_SOURCE);
}

TEST_F(SoundEngineTest, WaveOutputHoldsSoundOnlyWhileNotMuted)
{
    engine->setMute(true);
    size_t before = audiotest::renderedBytes();
    engine->playSound(0, 0, 1, 0, 1, true);
    // Output keeps growing while muted, so this looks at 44100 * 8 / 4 = 88200 bytes of it for any
    // sound.
    EXPECT_FALSE(audiotest::renderedSoundAfter(before, 44100 * 8 / 4));

    engine->setMute(false);
    before = audiotest::renderedBytes();
    EXPECT_TRUE(audiotest::renderedSoundAfter(before, 44100 * 8 / 4));

    engine->stopAllSounds();
    size_t stopped = audiotest::renderedBytes() + 44100 * 8 / 10;  // past what was mixed before the stop
    // Silence is written too, so the size passes the mark even though nothing plays.
    ASSERT_TRUE(audiotest::waitFor([&] { return audiotest::renderedBytes() >= stopped; }));
    EXPECT_FALSE(audiotest::renderedSoundAfter(stopped, 44100 * 8 / 4));
}

} // namespace
