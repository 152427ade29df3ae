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
//
// A second benchmark, run first and in a child process of its own (so that
// it touches neither this process's peak nor its GL), keeps one label on
// the scene and changes its text every frame for 600 frames, through four
// lengths: case 0 between 30 and 100 letters (within four times of each
// other), case 1 between 7 and 2,000 letters (far apart). Its figures:
//  * early_MB and late_MB: the resident memory (VmRSS) after 60 frames and
//    after 600, above the empty scene's (the baseline, in the same run);
//  * late/early: their ratio, about 1 when the label stays flat in memory;
//  * stores_per_change: the label's GL vertex stores made again per text
//    change after the first 60 frames (0 when its stores keep their slack).

#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/DeviceText.h"
#include "kite/renderer/GLApi.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scene/Scene.h"
#include "kite/text/Label.h"
#include "kite/view/GLView.h"

#include "ChildProcess.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace kite;

namespace {

constexpr int kLetters = 7;
constexpr int kFontSize = 24;

long peakResidentKiB()
{
    return bench::statusKiB("VmHWM");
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

// The director on its headless view at the benchmark's clock, running an
// empty scene; `font` is a TrueType face the system has, found as the client
// finds one. Null when there is no headless view or no such face.
Scene* runEmptyScene(std::string& font)
{
    FileUtilsLinux::registerFactory();
    Director::setClock([](int64_t& us) {
        us = s_now;
        return true;
    });
    Director* director = Director::getInstance();
    GLView* view = GLView::createWithRect("label memory", Rect(0, 0, 1136, 640), 1.0f);
    font = devicetext::resolveFontFile("Sans");
    if (view == nullptr || font.empty()) {
        return nullptr;
    }
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    return scene;
}

// What the changing label's child measured.
struct Changing {
    bool ok = false;
    long emptyKiB = 0;
    long earlyKiB = 0;
    long lateKiB = 0;
    long stores = 0;
    long changes = 0;
};

// GL_ARRAY_BUFFER stores made while counting.
long s_stores = 0;
bool s_counting = false;
decltype(GLApi::BufferData) s_bufferData = nullptr;

void GL_APIENTRY countedBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    if (s_counting && target == GL_ARRAY_BUFFER) {
        ++s_stores;
    }
    s_bufferData(target, size, data, usage);
}

// The child's part: the director on the headless view, one label whose text
// takes the next of `lengths` every frame.
Changing changeEveryFrame(const int (&lengths)[4])
{
    constexpr int kFrames = 600;
    constexpr int kEarly = 60;
    Changing result;
    std::string font;
    Scene* scene = runEmptyScene(font);
    if (scene == nullptr) {
        return result;
    }
    s_bufferData = gl.BufferData;
    gl.BufferData = countedBufferData;
    frame();
    frame();
    result.emptyKiB = bench::statusKiB("VmRSS");
    Label* label = Label::createWithTTF("", font, kFontSize);
    if (label == nullptr) {
        return result;
    }
    label->setPosition(20.0f, 600.0f);
    label->setAnchorPoint(Vec2(0.0f, 1.0f));
    label->setMaxLineWidth(1100);
    scene->addChild(label);
    for (int f = 0; f < kFrames; ++f) {
        std::string text;
        for (int i = 0; i < lengths[f % 4]; ++i) {
            text.push_back(static_cast<char>('a' + (i * 7 + f) % 26));
            if (i % 9 == 8) {
                text.push_back(' ');
            }
        }
        label->setString(text);
        frame();
        if (f == kEarly - 1) {
            result.earlyKiB = bench::statusKiB("VmRSS");
            s_counting = true;
        } else if (f >= kEarly) {
            ++result.changes;
        }
    }
    s_counting = false;
    result.stores = s_stores;
    result.lateKiB = bench::statusKiB("VmRSS");
    result.ok = true;
    return result;
}

void BM_ChangingLabelMemory(benchmark::State& state)
{
    static const int kNear[4] = {30, 100, 60, 100};
    static const int kFar[4] = {7, 2000, 7, 500};
    const int(&lengths)[4] = state.range(0) == 0 ? kNear : kFar;
    Changing result;
    for (auto _ : state) {
        if (!bench::runInChild([&] { return changeEveryFrame(lengths); }, result) || !result.ok) {
            state.SkipWithError("the child found no GL context or failed");
            return;
        }
    }
    const double early = double(result.earlyKiB - result.emptyKiB) / 1024;
    const double late = double(result.lateKiB - result.emptyKiB) / 1024;
    state.counters["early_MB"] = early;
    state.counters["late_MB"] = late;
    state.counters["late/early"] = early > 0 ? late / early : 0;
    state.counters["stores_per_change"] = result.changes > 0 ? double(result.stores) / double(result.changes) : 0;
}

// Registered first: its child is forked before this process makes any GL
// context.
BENCHMARK(BM_ChangingLabelMemory)->ArgName("case")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShortLabelsPeakMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string font;
    Scene* scene = runEmptyScene(font);
    if (scene == nullptr) {
        state.SkipWithError("no headless view or no TrueType font");
        return;
    }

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

    Director* director = Director::getInstance();
    director->endToLua();
    director->mainLoop();
    KTDirectorCaller::destroy();
    Director::setClock(nullptr);
}

BENCHMARK(BM_ShortLabelsPeakMemory)->ArgName("labels")->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
