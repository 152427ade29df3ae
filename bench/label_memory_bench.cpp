// What short TrueType labels cost the player in memory: the real director on
// its headless view (llvmpipe, 1136 x 640) runs a scene, first empty, then
// holding 4,096 labels of seven letters each (one font and size, so one
// shared glyph atlas), and draws a frame of each. The figure is the
// process's peak resident memory (VmHWM), which takes in the GL driver's
// buffers and every allocation, not only the engine's own:
//  * empty_MB, the baseline in the same run: the peak after the empty
//    scene's frames;
//  * created_MB: the peak once the labels are made and laid out, before
//    their frame, above the baseline (the labels' own objects and GL
//    buffers, without what the driver takes to draw them);
//  * labels_MB: the peak after the labels' frame, above the baseline. The
//    part above created_MB is the driver's: llvmpipe keeps every binned
//    triangle of a frame until it is rasterised (a few hundred bytes a
//    triangle, two per letter), with more scenes in flight when its threads
//    lag, so this part varies from run to run (LP_NUM_THREADS=0 steadies it);
//  * per_label_KB: labels_MB over the labels;
//  * scene/empty: the two peaks' ratio.
// Peaks only grow, so the baseline is taken first, once per process: the
// benchmark runs one iteration, and this program holds nothing else.

#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/DeviceText.h"
#include "kite/renderer/GLApi.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scene/Scene.h"
#include "kite/text/Label.h"
#include "kite/view/GLView.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

using namespace kite;

namespace {

constexpr int kLetters = 7;
constexpr int kFontSize = 24;

// The process's peak resident memory so far, in KiB (0 when unknown).
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Label i's text: seven lower-case letters, different from label to label.
std::string labelText(int i)
{
    std::string text;
    for (int k = 0; k < kLetters; ++k) {
        text.push_back(static_cast<char>('a' + (i * 7 + k * 5 + i / 26) % 26));
    }
    return text;
}

int64_t s_now = 1000000;

// A turn of the main loop, and the wait for the driver to finish it, so
// that the peak read after it holds the frame's whole cost.
void frame()
{
    s_now += 16667;
    Director::getInstance()->mainLoop();
    gl.Finish();
}

void BM_ShortLabelsPeakMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    FileUtilsLinux::registerFactory();
    Director::setClock([](int64_t& us) {
        us = s_now;
        return true;
    });
    Director* director = Director::getInstance();
    GLView* view = GLView::createWithRect("label memory", Rect(0, 0, 1136, 640), 1.0f);
    // A TrueType face the system has, found as the client finds one.
    const std::string font = devicetext::resolveFontFile("Sans");
    if (view == nullptr || font.empty()) {
        state.SkipWithError("no headless view or no TrueType font");
        return;
    }
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    Scene* scene = Scene::create();
    director->runWithScene(scene);

    long empty = 0;
    long created = 0;
    long peak = 0;
    for (auto _ : state) {
        frame();
        frame();
        empty = peakResidentKiB();
        for (int i = 0; i < count; ++i) {
            Label* label = Label::createWithTTF(labelText(i), font, kFontSize);
            if (label == nullptr) {
                state.SkipWithError("the font cannot be loaded");
                break;
            }
            label->setPosition(30.0f + float((i * 37) % 1080), 12.0f + float((i * 53) % 620));
            label->getContentSize();  // the layout
            scene->addChild(label);
        }
        created = peakResidentKiB();
        frame();
        peak = peakResidentKiB();
    }
    state.counters["empty_MB"] = double(empty) / 1024;
    state.counters["created_MB"] = double(created - empty) / 1024;
    state.counters["labels_MB"] = double(peak - empty) / 1024;
    state.counters["per_label_KB"] = count > 0 ? double(peak - empty) / count : 0;
    state.counters["scene/empty"] = empty > 0 ? double(peak) / double(empty) : 0;

    director->endToLua();
    director->mainLoop();
    KTDirectorCaller::destroy();
    Director::setClock(nullptr);
}

BENCHMARK(BM_ShortLabelsPeakMemory)->ArgName("labels")->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
