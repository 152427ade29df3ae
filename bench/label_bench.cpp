// Labels of 20 CJK letters each, TrueType through the shared glyph atlas, on
// the headless llvmpipe context at 1136 x 640:
//  * creating 1,000 labels (atlas look-up, letters prepared, layout, quads),
//    plain and with an outline, against FreeType rendering the same 20,000
//    glyphs alone in the same run: create/freetype is the engine's overhead
//    (the atlas renders each distinct glyph once, FreeType here renders every
//    glyph of every label);
//  * drawing those 1,000 labels a frame: the engine's share (visit, custom
//    commands, uniforms, quad uploads) against the driver's (glDrawElements
//    and the glFinish that waits for the frame), engine/driver reported;
//  * the glyph atlas's fill rate: distinct glyphs rendered into a fresh
//    atlas (rendering, distance-free copy into the page, uploads) against
//    FreeType rendering them alone, atlas/freetype reported.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TextureCache.h"
#include "kite/text/FontAtlas.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFreeType.h"
#include "kite/text/Label.h"
#include "kite/scene/Node.h"
#include "FrameHarness.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H
#include FT_GLYPH_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

using bench::Clock;
using bench::DrawTimer;
using bench::kHeight;
using bench::kWidth;

constexpr const char* kFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kLabels = 1000;
constexpr int kLetters = 20;
constexpr int kFontSize = 20;

struct Target {
    GLuint fbo = 0;
    GLuint color = 0;
    TextureCache* cache = nullptr;
    RunningLoop loop;
    MatrixStack stack;
    bool ok = false;

    Target()
    {
        ok = bench::bindOffscreenTarget(fbo, color);
        if (!ok) {
            return;
        }
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtilsLinux::setBundleRoot("/");
        ok = FileUtils::getInstance()->isFileExist(kFont);
        cache = new TextureCache();
        TextureCache::setCurrent(cache);
        loop.winSize = Size(kWidth, kHeight);
        Mat4 m;
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &m);
        stack.loadMatrix(MatrixStackType::PROJECTION, m);
        loop.matrixStack = &stack;
        RunningLoop::install(&loop);
        DrawTimer::install();
    }
};

Target& target()
{
    static Target t;
    return t;
}

// Label i's text: 20 letters of the CJK block, 300 distinct letters in all.
std::string labelText(int i)
{
    std::u16string text;
    for (int k = 0; k < kLetters; ++k) {
        text.push_back(static_cast<char16_t>(0x4E00 + (i * 7 + k * 13) % 300));
    }
    std::string utf8;
    StringUtils::UTF16ToUTF8(text, utf8);
    return utf8;
}

// FreeType alone: every letter of every label rendered (and, with an
// outline, stroked), as a renderer without an atlas would.
double freetypeSeconds(int outline, int labels)
{
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
        return 0;
    }
    FT_Set_Char_Size(face, kFontSize * 64, kFontSize * 64, 72, 72);
    FT_Stroker stroker = nullptr;
    if (outline > 0) {
        FT_Stroker_New(library, &stroker);
        FT_Stroker_Set(stroker, outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < labels; ++i) {
        for (int k = 0; k < kLetters; ++k) {
            const auto c = static_cast<FT_ULong>(0x4E00 + (i * 7 + k * 13) % 300);
            FT_Load_Char(face, c, FT_LOAD_RENDER);
            if (stroker != nullptr && FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) == 0) {
                FT_Glyph glyph;
                if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
                    FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
                    FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
                    FT_Done_Glyph(glyph);
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (stroker != nullptr) {
        FT_Stroker_Done(stroker);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return seconds;
}

std::vector<Label*> makeLabels(Node* root, int outline)
{
    std::vector<Label*> labels;
    labels.reserve(kLabels);
    TTFConfig config(kFont, kFontSize, GlyphCollection::DYNAMIC, nullptr, false, outline);
    for (int i = 0; i < kLabels; ++i) {
        Label* label = Label::createWithTTF(config, labelText(i));
        label->setPosition(20.0f + float((i * 37) % 900), 20.0f + float((i * 53) % 600));
        label->getContentSize();  // the layout
        root->addChild(label);
        labels.push_back(label);
    }
    return labels;
}

void BM_CreateLabels(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context or no CJK font");
        return;
    }
    const int outline = static_cast<int>(state.range(0));
    bench::FrameRenderer renderer(t.loop);
    {
        // The built-in programs are compiled on first use: not part of the figure.
        Node* warm = Node::create();
        makeLabels(warm, outline);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    double engine = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        Node* root = Node::create();
        root->retain();
        const auto t0 = Clock::now();
        makeLabels(root, outline);
        engine += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        root->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
        ++rounds;
    }
    // The baseline's best of three runs (the machine is shared).
    double freetype = freetypeSeconds(outline, kLabels);
    for (int run = 0; run < 2; ++run) {
        freetype = std::min(freetype, freetypeSeconds(outline, kLabels));
    }
    state.counters["create_ms"] = engine * 1000 / double(rounds);
    state.counters["freetype_ms"] = freetype * 1000;
    state.counters["create/freetype"] = freetype > 0 ? engine / double(rounds) / freetype : 0;
}

BENCHMARK(BM_CreateLabels)->ArgName("outline")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawLabels(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context or no CJK font");
        return;
    }
    const int outline = static_cast<int>(state.range(0));
    bench::FrameRenderer renderer(t.loop);
    Node* root = Node::create();
    root->retain();
    std::vector<Label*> labels = makeLabels(root, outline);
    PoolManager::getInstance()->getCurrentPool()->clear();

    bench::FrameClock clock;
    float phase = 0;
    for (auto _ : state) {
        clock.frame(renderer.get(), root, [&] {
            phase += 0.05f;
            root->setPosition(10.0f * std::sin(phase), 0);  // every label's transform changes
        });
    }
    clock.report(state);

    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_DrawLabels)->ArgName("outline")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Distinct glyphs into a fresh atlas (pages opened as they fill).
void BM_AtlasFillRate(benchmark::State& state)
{
    Target& t = target();
    if (!t.ok) {
        state.SkipWithError("no GL context or no CJK font");
        return;
    }
    const int glyphs = static_cast<int>(state.range(0));
    std::u16string text;
    for (int i = 0; i < glyphs; ++i) {
        text.push_back(static_cast<char16_t>(0x4E00 + i));
    }
    double atlasSeconds = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FontFreeType* font = FontFreeType::create(kFont, kFontSize, GlyphCollection::DYNAMIC, nullptr, false, 0);
        if (font == nullptr) {
            state.SkipWithError("the font cannot be loaded");
            break;
        }
        FontAtlas* atlas = font->createFontAtlas();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        atlas->prepareLetters(text);
        atlasSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        atlas->release();
        state.ResumeTiming();
        ++rounds;
    }
    // FreeType alone, the same glyphs.
    FT_Library library;
    FT_Face face;
    double freetype = 0;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, kFont, 0, &face) == 0) {
        FT_Set_Char_Size(face, kFontSize * 64, kFontSize * 64, 72, 72);
        for (int run = 0; run < 3; ++run) {  // the best of three runs
            const auto t0 = Clock::now();
            for (char16_t c : text) {
                FT_Load_Char(face, c, FT_LOAD_RENDER);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            freetype = run == 0 ? seconds : std::min(freetype, seconds);
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    const double perRound = atlasSeconds / double(rounds);
    state.counters["glyphs_per_s"] = perRound > 0 ? glyphs / perRound : 0;
    state.counters["freetype_glyphs_per_s"] = freetype > 0 ? glyphs / freetype : 0;
    state.counters["atlas/freetype"] = freetype > 0 ? perRound / freetype : 0;
}

BENCHMARK(BM_AtlasFillRate)->ArgName("glyphs")->Arg(500)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
