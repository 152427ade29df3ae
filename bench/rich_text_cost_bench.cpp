// What a player pays for a wrapped rich text (300 points wide, a TrueType
// face at 24 found through fontconfig) on the real GL driver, through the
// director on a headless EGL view as the client runs: the process's peak
// resident memory above an empty scene, and the wall time of the two frames
// that lay the text out and draw it. Each case runs in a child process of
// its own, so that no case inherits another's heap or GL objects: the child
// runs two frames of an empty scene (the baseline, in the same run: its peak
// memory and its frames' time), then adds the rich text to the scene and
// runs two frames more.
//  * rss_above_MB: the child's peak resident memory after the text's frames
//    less its peak after the empty scene's;
//  * frames_s and empty_frames_s: the two frames with the text, and without;
//  * frames/empty: their ratio.
// Cases: 16 KiB as 2,048 short lines (an element each), 16 KiB of 60-byte
// chat lines (an element each), 256 KiB of words in one run, and 2,000
// elements of 128 line feeds each (256,000 bytes of blank lines, held to
// the 256 KiB aim).

#include "kite/director/Director.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/scene/Scene.h"
#include "kite/view/GLView.h"
#include "kite/widgets/RichText.h"
#include "support/FontFiles.h"

#include "ChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using Clock = std::chrono::steady_clock;

enum Case { kShortLines = 0, kChatLines = 1, kWords = 2, kLineFeeds = 3 };

struct Result {
    bool ok = false;
    double emptyPeakKiB = 0;
    double peakKiB = 0;
    double emptySeconds = 0;
    double seconds = 0;
    long pieces = 0;
};

// The process's peak resident memory so far, KiB (0 when unknown).
double peakResidentKiB()
{
    return double(bench::statusKiB("VmHWM"));
}

// Words of 2 to 9 letters, spaced.
std::string words(size_t bytes)
{
    std::string text;
    for (size_t word = 0; text.size() < bytes; ++word) {
        const size_t length = 2 + word * 5 % 8;
        for (size_t i = 0; i < length; ++i) {
            text += static_cast<char>('a' + (word * 3 + i * 7) % 26);
        }
        text += ' ';
    }
    text.resize(bytes);
    return text;
}

// The case's elements: their texts, `bytes` in all.
std::vector<std::string> elementTexts(Case which)
{
    std::vector<std::string> texts;
    switch (which) {
    case kShortLines:
        for (size_t line = 0; line < 2048; ++line) {
            std::string text;
            for (size_t i = 0; i < 7; ++i) {
                text += static_cast<char>('a' + (line + i * 5) % 26);
            }
            texts.push_back(text + '\n');
        }
        break;
    case kChatLines: {
        const std::string all = words(16 * 1024);
        for (size_t at = 0; at < all.size(); at += 60) {
            std::string line = all.substr(at, 59);
            texts.push_back(line + '\n');
        }
        break;
    }
    case kWords:
        texts.push_back(words(256 * 1024));
        break;
    case kLineFeeds:
        texts.assign(2000, std::string(128, '\n'));
        break;
    }
    return texts;
}

// The child's part: the director on a headless view from the start, as the
// client runs it.
Result measure(Case which, const std::string& font)
{
    Result result;
    FileUtilsLinux::registerFactory();
    FileUtilsLinux::setBundleRoot("/");
    // A clock the frames move by 1/60 s each, so that every frame is drawn.
    static int64_t now = 1000000;
    Director::setClock([](int64_t& us) {
        us = now;
        return true;
    });
    Director* director = Director::getInstance();
    GLView* view = GLView::createWithRect("rich text cost", Rect(0, 0, 1136, 640), 1.0f);
    if (view == nullptr) {
        return result;
    }
    view->setDesignResolutionSize(1136, 640, ResolutionPolicy::SHOW_ALL);
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    // A turn of the main loop, and the wait for the driver to finish it.
    auto frame = [director] {
        now += 16667;
        director->mainLoop();
        gl.Finish();
    };
    // The first turn only starts the clock; the second runs the scene.
    frame();
    frame();
    const std::vector<std::string> texts = elementTexts(which);

    auto t0 = Clock::now();
    frame();
    frame();
    result.emptySeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.emptyPeakKiB = peakResidentKiB();

    t0 = Clock::now();
    RichText* rt = RichText::create();
    rt->ignoreContentAdaptWithSize(false);
    rt->setSize(Size(300, 600));
    rt->setAnchorPoint(Vec2(0, 0));
    rt->setPosition(Vec2(20, 20));
    for (const std::string& text : texts) {
        rt->pushBackElement(RichElementText::create(0, Color3B(255, 255, 255), 255, text, font, 24));
    }
    scene->addChild(rt);
    frame();
    frame();
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.peakKiB = peakResidentKiB();
    result.pieces = rt->getElementRenderersContainer()->getChildrenCount();
    result.ok = true;
    return result;
}

// Runs the case in a child process and gives what it measured.
Result measureInChild(Case which, const std::string& font)
{
    Result result;
    if (!bench::runInChild([&] { return measure(which, font); }, result)) {
        result.ok = false;
    }
    return result;
}

void BM_WrappedRichText(benchmark::State& state)
{
    static const std::string font = test::fontFile("DejaVu Sans");
    if (font.empty()) {
        state.SkipWithError("fontconfig has no DejaVu Sans");
        return;
    }
    const auto which = static_cast<Case>(state.range(0));
    Result last;
    double rssAbove = 0;
    double seconds = 0;
    double empty = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        last = measureInChild(which, font);
        if (!last.ok) {
            state.SkipWithError("the child found no GL context or failed");
            return;
        }
        state.SetIterationTime(last.seconds);
        rssAbove += (last.peakKiB - last.emptyPeakKiB) / 1024.0;
        seconds += last.seconds;
        empty += last.emptySeconds;
        ++rounds;
    }
    const double n = rounds > 0 ? double(rounds) : 1.0;
    state.counters["rss_above_MB"] = rssAbove / n;
    state.counters["frames_s"] = seconds / n;
    state.counters["empty_frames_s"] = empty / n;
    state.counters["frames/empty"] = empty > 0 ? seconds / empty : 0;
    state.counters["pieces"] = double(last.pieces);
}

BENCHMARK(BM_WrappedRichText)
    ->ArgName("case")
    ->Arg(kShortLines)
    ->Arg(kChatLines)
    ->Arg(kWords)
    ->Arg(kLineFeeds)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
