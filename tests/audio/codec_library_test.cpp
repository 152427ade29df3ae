// libsndfile and LAME opened on first use: a library that cannot be used
// fails that decode, stream or encoder with a logged reason, and the next use
// tries again. One test in its own program, since a library stays loaded
// once it is.

#include "audio_fixture.h"

#include "kite/audio/CDAudioFile.h"
#include "kite/audio/CDStreamPlayer.h"
#include "kite/audio/CodecLibraries.h"
#include "kite/foundation/LibraryNames.h"
#include "support/TestFiles.h"

using namespace KiteAudio;

TEST(CodecLibraries, AFailedLoadFailsThatUseAndALaterLoadSucceeds)
{
    const std::string path = audiotest::writeWav16("tone.wav", 1, 22050, 100);
    const std::string bytes = kite_test::slurp(path);
    ASSERT_FALSE(bytes.empty());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    cpp_log_take();

    // A missing file, and a real library without the functions: nothing is
    // resolved from it.
    for (const std::string bad : {"libkite-no-such-library.so.1", kite::libraries::kZlib}) {
        SCOPED_TRACE(bad);
        const std::string cause = "could not load " + bad + ": ";
        setSndfileLibraryName(bad);
        CDDecodedSound sound;
        std::string error;
        EXPECT_FALSE(decodeAudioData(data, bytes.size(), CDAudioReader::Pcm, &sound, &error));
        EXPECT_EQ(error.rfind("cannot be decoded: " + cause, 0), 0u) << error;
        EXPECT_TRUE(sound.samples.empty());

        EXPECT_EQ(CDStreamPlayer::create(path, nullptr), nullptr);
        auto logs = cpp_log_take();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].second.rfind("audio: music file \"" + path + "\" cannot be played: " + cause, 0), 0u)
            << logs[0].second;

        setLameLibraryName(bad);
        error.clear();
        EXPECT_EQ(loadLameLibrary(error), nullptr);
        EXPECT_EQ(error.rfind(cause, 0), 0u) << error;
        if (bad == kite::libraries::kZlib) {
            EXPECT_EQ(error, cause + "it has no lame_init");
        }
    }

    setSndfileLibraryName(kite::libraries::kSndfile);
    setLameLibraryName(kite::libraries::kLame);
    CDDecodedSound sound;
    std::string error;
    ASSERT_TRUE(decodeAudioData(data, bytes.size(), CDAudioReader::Pcm, &sound, &error)) << error;
    EXPECT_EQ(sound.samples.size(), 200u);
    EXPECT_EQ(sound.format, CD_FORMAT_MONO16);
    const LameLibrary* lame = loadLameLibrary(error);
    ASSERT_NE(lame, nullptr) << error;
    lame_global_flags* flags = lame->init();
    ASSERT_NE(flags, nullptr);
    lame->close(flags);
    // Once loaded, the name no longer matters.
    setSndfileLibraryName("libkite-no-such-library.so.1");
    EXPECT_TRUE(decodeAudioData(data, bytes.size(), CDAudioReader::Converted, &sound, &error)) << error;
    EXPECT_TRUE(cpp_log_take().empty());
}
