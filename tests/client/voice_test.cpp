// The record module over the fake speech service: recording states, the
// recording written by the recogniser, its conversion to MP3 (decoded back
// with LAME's decoder), the second recognition fed from the recording, and
// the results, errors and cancels reaching record_start_callback through the
// job queue.

#include "native_modules_fixture.h"

#include "client/InfScheduler.h"
#include "client/Voice.h"
#include "client/platform/FakePlatformServices.h"
#include "client/platform/FakeSpeech.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr std::chrono::seconds kWait{10};
long long g_ms = 0;

// Samples of the MP3 file decoded with LAME's decoder.
size_t decodedSamples(const std::string& mp3)
{
    hip_t hip = hip_decode_init();
    std::vector<short> left(8192), right(8192);
    size_t total = 0;
    const size_t chunk = 512;
    for (size_t at = 0; at < mp3.size(); at += chunk) {
        size_t n = std::min(chunk, mp3.size() - at);
        std::vector<unsigned char> in(mp3.begin() + static_cast<long>(at), mp3.begin() + static_cast<long>(at + n));
        int got = hip_decode1(hip, in.data(), in.size(), left.data(), right.data());
        while (got > 0) {
            total += static_cast<size_t>(got);
            got = hip_decode1(hip, nullptr, 0, left.data(), right.data());
        }
    }
    hip_decode_exit(hip);
    return total;
}

void writeWav(const std::string& path, int rate, int channels, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<short> data(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<short>(12000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
        }
    }
    sf_writef_short(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

} // namespace

class VoiceTest : public NativeModulesTest {
protected:
    void SetUp() override
    {
        NativeModulesTest::SetUp();
        inf::reset_voice_state();
        inf::InfScheduler::getInstance()->update(0);
        kite::setOutputSink(&VoiceTest::capture);
        console().clear();
        g_ms = 0;
        run(R"(
            calls = {}
            function record_cb(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                calls[#calls + 1] = table.concat(parts, "|")
            end
        )");
        cpp_log_take();
    }

    void TearDown() override
    {
        inf::reset_voice_state();
        if (speech) {
            speech->stop();
        }
        inf::setSpeechService(nullptr);
        speech.reset();
        inf::InfScheduler::getInstance()->update(0);
        kite::setOutputSink(nullptr);
        NativeModulesTest::TearDown();
    }

    void install(inf::FakeServiceSettings settings)
    {
        speech = std::make_unique<inf::FakeSpeechService>(settings);
        speech->setClock([] { return g_ms; });
        inf::setSpeechService(speech.get());
    }

    // Lets the service deliver, then runs the job queue's tick.
    void deliver()
    {
        ASSERT_TRUE(speech->waitDelivered(kWait));
        inf::InfScheduler::getInstance()->update(0);
    }

    std::string calls() { return eval("table.concat(calls, ',')"); }

    static std::string& console()
    {
        static std::string text;
        return text;
    }
    static void capture(const std::string& text)
    {
        static std::mutex mutex;
        std::lock_guard<std::mutex> guard(mutex);
        console() += text;
    }

    std::unique_ptr<inf::FakeSpeechService> speech;
};

TEST_F(VoiceTest, RecordingFromTheMicrophoneBecomesAnMp3AndBothRecognitionsAnswer)
{
    std::string wav = base + "/voice.wav";
    writeWav(wav, 16000, 1, 1.5);
    inf::FakeServiceSettings settings;
    settings.speechAudioFile = wav;
    settings.speechResults = {"你", "好", "吗"};
    install(settings);

    EXPECT_EQ(eval("record.isrecord()"), "false");
    EXPECT_EQ(eval("record.getVolume()"), "0");
    run("record.start(record_cb)");
    EXPECT_EQ(eval("record.isrecord()"), "true");
    auto first = speech->recognizers().at(0);
    auto params = first->parameters();
    EXPECT_EQ(params[inf::kSpeechAudioPathKey], writable + "temp/recording.caf");
    EXPECT_EQ(params["audio_source"], "1");
    EXPECT_EQ(params["speech_timeout"], "10000");
    EXPECT_EQ(params["sample_rate"], "16000");
    EXPECT_EQ(params["vad_bos"], "10000");
    EXPECT_EQ(params["vad_eos"], "10000");
    // A second start while recording does nothing but replace the callback.
    run("record.start(record_cb)");
    EXPECT_EQ(speech->recognizers().size(), 1u);

    run("record.stop()");
    EXPECT_EQ(eval("record.isrecord()"), "false");
    std::string caf = slurp(writable + "temp/recording.caf");
    std::string mp3 = slurp(writable + "temp/recording.mp3");
    ASSERT_FALSE(mp3.empty());

    // The MP3 decodes back to about the recording's 1.5 s (the encoder's
    // delay and last frame add a little).
    size_t decoded = decodedSamples(mp3);
    EXPECT_GE(decoded, 24000u);
    EXPECT_LE(decoded, 24000u + 2304u);

    // The second recognition heard the recording's samples, not its header,
    // from the audio written to it, and wrote no file of its own.
    auto recognizers = speech->recognizers();
    ASSERT_EQ(recognizers.size(), 2u);
    auto second = recognizers[1];
    EXPECT_EQ(second->parameters()["audio_source"], "-1");
    EXPECT_EQ(second->parameters()[inf::kSpeechAudioPathKey], "");
    std::vector<int16_t> heard = first->heard();
    ASSERT_EQ(heard.size(), 24000u);
    std::string written = second->writtenAudio();
    ASSERT_EQ(written.size(), heard.size() * 2);
    EXPECT_EQ(std::memcmp(written.data(), heard.data(), written.size()), 0);
    EXPECT_EQ(slurp(writable + "temp/recording.caf"), caf);

    // Each recognition accumulates its own pieces and answers once.
    EXPECT_EQ(calls(), "");
    deliver();
    EXPECT_EQ(calls(), "你好吗|true|识别成功,你好吗|true|识别成功");
    EXPECT_NE(console().find("volume,10\n"), std::string::npos);
    EXPECT_NE(console().find("识别结果：你好吗\n"), std::string::npos);
    EXPECT_EQ(eval("record.getVolume()"), "0");  // a new recorder
}

TEST_F(VoiceTest, WithoutAMicrophoneTheRecordingIsSilenceAsLongAsItLasted)
{
    install(inf::FakeServiceSettings());
    run("record.start(record_cb)");
    auto first = speech->recognizers().at(0);
    g_ms += 2000;
    run("record.stop()");
    EXPECT_EQ(first->heard().size(), 32000u);
    size_t decoded = decodedSamples(slurp(writable + "temp/recording.mp3"));
    EXPECT_GE(decoded, 32000u);
    EXPECT_LE(decoded, 32000u + 2304u);
    deliver();
    // Nothing heard: an empty text, still a result.
    EXPECT_EQ(calls(), "|true|识别成功,|true|识别成功");

    // A recording is cut at the speech timeout (10 s).
    run("record.start(record_cb)");
    first = speech->recognizers().back();
    g_ms += 60000;
    run("record.stop()");
    EXPECT_EQ(first->heard().size(), 160000u);
    // Converting again replaces the MP3.
    EXPECT_NE(console().find("mp3删除，转化\n"), std::string::npos);
}

TEST_F(VoiceTest, ErrorsCancelsAndPiecesReachTheCallbackAsTheServiceSendsThem)
{
    install(inf::FakeServiceSettings());
    run("record.start(record_cb)");
    auto r = speech->recognizers().at(0);
    r->sendVolume(17);
    r->sendResults({inf::FakeSpeechRecognizer::resultJson("一")}, false);
    r->sendResults({inf::FakeSpeechRecognizer::resultJson("二")}, false);
    r->sendResults({inf::FakeSpeechRecognizer::resultJson("三")}, true);
    r->sendError(7, "x");
    r->sendError(0, "");
    r->sendCancel();
    deliver();
    EXPECT_EQ(eval("record.getVolume()"), "17");
    EXPECT_EQ(calls(), "一二三|true|识别成功,|false|发生错误：7 x,|false|识别失败（cancel）");
    EXPECT_NE(console().find("volume,17\n"), std::string::npos);
    EXPECT_NE(console().find("发生错误：7 x\n"), std::string::npos);
    EXPECT_NE(console().find("识别取消\n"), std::string::npos);
    // The results' keys of the first dictionary are joined into one JSON text.
    r->sendResults({"{\"ws\":[{\"cw\":[{\"w\":\"a\"}]},", "{\"cw\":[{\"w\":\"b\"}]}]}"}, true);
    deliver();
    EXPECT_EQ(eval("calls[4]"), "一二三ab|true|识别成功");
    EXPECT_EQ(eval("record.isrecord()"), "true");
}

TEST_F(VoiceTest, StartStopAndConversionWithoutWhatTheyNeed)
{
    // No recorder: stop does nothing; isrecord makes one.
    run("record.stop()");
    EXPECT_EQ(inf::recorder(), nullptr);
    EXPECT_EQ(eval("record.isrecord()"), "false");
    EXPECT_NE(inf::recorder(), nullptr);
    // No speech service: the start fails, the flag stays until stop; no recording.
    run("record.start()");
    EXPECT_EQ(eval("__inf_callback.record_start_callback"), "nil");
    EXPECT_EQ(eval("record.isrecord()"), "true");
    EXPECT_NE(console().find("0\n"), std::string::npos);
    run("record.stop()");
    EXPECT_EQ(eval("record.isrecord()"), "false");
    EXPECT_NE(logs().find("error|[record] cannot read the recording"), std::string::npos);
    EXPECT_FALSE(exists(writable + "temp/recording.mp3"));

    // A recording without a container is taken as raw 16-bit samples.
    install(inf::FakeServiceSettings());
    std::string raw(3200, '\0');
    spit(writable + "temp/recording.caf", raw);
    inf::SoundView view;
    EXPECT_TRUE(view.audio_PCMtoMP3());
    EXPECT_EQ(speech->recognizers().back()->writtenAudio().size(), 3200u);

    // A FIFO in place of the recording is not read (nor waited on).
    std::filesystem::remove(writable + "temp/recording.caf");
    ASSERT_EQ(mkfifo((writable + "temp/recording.caf").c_str(), 0600), 0);
    EXPECT_FALSE(view.audio_PCMtoMP3());
    EXPECT_NE(logs().find("error|[record] cannot read the recording"), std::string::npos);
    std::filesystem::remove(writable + "temp/recording.caf");

    run("record.speech_start()  record.speech_start(1)  record.speech_start(record_cb)");
    EXPECT_EQ(logs(), "error|record.speech_start param count[0] error!\nerror|record.speech_start param error\n");
    EXPECT_EQ(eval("__inf_callback.speech_result_callback == record_cb"), "true");
    run("record.speech_stop()  record.speech_cancel()");
}

TEST(VoiceResultTexts, WalkTheServiceFormats)
{
    using inf::result_from_json;
    EXPECT_EQ(result_from_json(std::nullopt), std::nullopt);
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ws":[{"cw":[{"w":"你"}]},{"cw":[{"w":"好"}]}]})", "你好"},
        {R"({"ws":[{"cw":[{"w":"a"},{"w":"b"}]},{"cw":[]},{"x":1},3]})", "ab"},
        {R"({"sn":1})", ""},
        {R"([1,2])", ""},
        {"{not json", ""},
    };
    for (const auto& [json, text] : cases) {
        EXPECT_EQ(result_from_json(std::string(json)), std::string(text)) << json;
    }
    EXPECT_EQ(inf::result_from_abnf_json(std::string(R"({"ws":[{"cw":[{"w":"开始","sc":87}]}]})")),
              std::string("开始 置信度:87\n"));
    EXPECT_EQ(inf::result_from_asr("x confidence=80 grammar=g input=打开\nnothing here\n"
                                   "id=2 name=n confidence=60 grammar=g input=关闭"),
              "打开 置信度80\n关闭 置信度60\n");
    EXPECT_EQ(inf::result_from_asr("a confidence=80 grammar=g input=x\nid= nomatch name=n confidence=1 grammar=g input=y"),
              "");
}
