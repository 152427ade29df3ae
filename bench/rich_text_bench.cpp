// Wrapping a chat history in a rich text 300 points wide (short lines of 16
// to 51 characters, a line feed each, a monospaced TrueType face at 16) on
// the headless llvmpipe context, at 1 KiB and at 16 KiB of text:
//  * wrap_ms: formatText of a fresh rich text holding the text as one run;
//  * labels_ms, the baseline in the same run: one label per chat line made
//    and laid out, the least any layout of those lines makes;
//  * wrap/labels: what the wrapping adds (measuring, splitting, placing).
// The 16 KiB figure over the 1 KiB one shows that the cost follows the text.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/text/Label.h"
#include "kite/widgets/RichText.h"
#include "FrameHarness.h"
#include "support/ChatText.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

using bench::Clock;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

bench::FrameTarget& target()
{
    static bench::FrameTarget t(128);
    static const bool files = [] {
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtilsLinux::setBundleRoot("/");
        return true;
    }();
    (void)files;
    return t;
}

double wrapSeconds(const std::string& text)
{
    RichText* rt = RichText::create();
    rt->retain();
    rt->ignoreContentAdaptWithSize(false);
    rt->setSize(Size(300, 400));
    rt->pushBackElement(RichElementText::create(0, Color3B(255, 255, 255), 255, text, kFont, 16));
    const auto t0 = Clock::now();
    rt->formatText();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    rt->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return seconds;
}

double labelSeconds(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto t0 = Clock::now();
    for (const std::string& line : lines) {
        Label::createWithTTF(line, kFont, 16)->getContentSize();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return seconds;
}

void BM_WrapChat(benchmark::State& state)
{
    bench::FrameTarget& t = target();
    if (!t.ok || !FileUtils::getInstance()->isFileExist(kFont)) {
        state.SkipWithError("no GL context or no monospaced font");
        return;
    }
    bench::FrameRenderer renderer(t.loop);
    const std::string text = test::chatText(static_cast<size_t>(state.range(0)) * 1024);
    wrapSeconds(text);  // programs compiled and glyphs rendered once, before timing
    double wrap = 0;
    double labels = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        wrap += wrapSeconds(text);
        state.PauseTiming();
        labels += labelSeconds(text);
        state.ResumeTiming();
        ++rounds;
    }
    state.counters["wrap_ms"] = wrap * 1000 / double(rounds);
    state.counters["labels_ms"] = labels * 1000 / double(rounds);
    state.counters["wrap/labels"] = labels > 0 ? wrap / labels : 0;
}
BENCHMARK(BM_WrapChat)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
