// OpenAL opened on first use: nothing of it is mapped until the sound engine
// first needs it, and then the engine plays through it. Its own program (it
// does not link OpenAL, and the library stays loaded once it is).

#include "audio_fixture.h"

#include "kite/audio/CDSoundEngine.h"
#include "kite/audio/OpenALLibrary.h"
#include "kite/foundation/Ref.h"

#include <link.h>

using namespace KiteAudio;

namespace {

bool openalIsMapped()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libopenal") != nullptr) {
                *static_cast<bool*>(data) = true;
            }
            return 0;
        },
        &found);
    return found;
}

} // namespace

TEST(OpenALLibrary, OpenedByTheFirstEngineThatPlaysThroughIt)
{
    CDSoundEngine::quietDeviceProbe();
    EXPECT_FALSE(openalIsMapped());

    auto* engine = new CDSoundEngine();
    EXPECT_TRUE(openalIsMapped());
    ASSERT_TRUE(engine->functioning());
    EXPECT_GT(engine->sourceTotal(), 0);
    const std::string tone = audiotest::writeWav16("tone.wav", 1, 22050, 22050);
    ASSERT_TRUE(engine->loadBuffer(0, tone));
    const ALuint source = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    EXPECT_NE(source, CD_SOUND_REFUSED);
    EXPECT_NE(source, CD_NO_SOURCE);
    ALint state = 0;
    openal().alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    engine->release();
    EXPECT_TRUE(audiotest::takeErrors().empty());
}
