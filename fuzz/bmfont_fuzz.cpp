// Fuzzes the bitmap-font description reader, text and binary forms, and the
// label layout built on it: the bytes as a font file beside a small atlas
// image ("mono.png", the name the seeds give their page), read by the font
// loader, every definition and kerning pair looked up again; then a label
// laid out with that font on a headless view: plain, wrapped at a width and
// in a fixed box, over a text of every printable letter, line feeds and a
// long run past the letters one atlas page holds.
#include "fuzz/FuzzSupport.h"
#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "kite/view/GLView.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A 16 x 16 white PNG.
const uint8_t kAtlas[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff,
    0x61, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x4f, 0x21, 0x60,
    0x18, 0x35, 0x60, 0xd4, 0x80, 0x51, 0x03, 0x86, 0x8b, 0x01, 0x00, 0x5d, 0x78, 0xfc, 0x2e, 0xaf,
    0xfd, 0xe1, 0x69, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// Every printable letter, a line feed and letters the fonts rarely hold;
// the long form adds a run longer than one atlas page's maximum of letters.
// It costs as much as hundreds of short texts, so it is taken for one input in
// 2,048, chosen by a hash of all its bytes: any mutation draws again, so the
// inputs kept for what the long form reached do not make it the usual case.
const std::string& labelText(bool longForm)
{
    static const std::string text = [] {
        std::string t;
        for (char c = 32; c < 127; ++c) {
            t += c;
        }
        return t + "\n\xE4\xB8\xAD\xE6\x96\x87 ab\n\n";
    }();
    static const std::string longText = text + std::string(17000, 'a');
    return longForm ? longText : text;
}

bool longFormFor(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return hash % 2048 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string font = [] {
        const std::string& d = kitefuzz::scratchDirectory("bmfont-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        if (!kitefuzz::writeFile(d + "/mono.png", kAtlas, sizeof kAtlas)) {
            std::abort();
        }
        kite::Director* director = kite::Director::getInstance();
        kite::GLView* view = kite::GLView::createWithRect("bmfont fuzz", kite::Rect(0, 0, 64, 64), 1.0f);
        if (view == nullptr) {
            std::abort();
        }
        director->setOpenGLView(view);
        return std::string("fuzz.fnt");
    }();

    // The description is parsed once, by the font loader (which keeps it by
    // path); the label below takes it from there.
    if (kitefuzz::writeFile(kitefuzz::scratchDirectory("bmfont-fuzz") + "/" + font, data, size)) {
        kite::FontFNT::purgeCachedData();
        if (kite::BMFontConfiguration* config = kite::FontFNT::loadConfiguration(font)) {
            unsigned sum = 0;
            for (const kite::BMFontDef& def : config->getDefinitions()) {
                const kite::BMFontDef* found = config->getDefinition(def.charID);
                if (found == nullptr) {
                    std::abort();  // every definition read can be found again
                }
                sum += static_cast<unsigned>(found->xAdvance);
            }
            for (const auto& pair : config->getKerning()) {
                const auto first = static_cast<char16_t>(static_cast<unsigned>(pair.first) >> 16);
                const auto second = static_cast<char16_t>(pair.first & 0xFFFF);
                sum += static_cast<unsigned>(config->getKerningAmount(first, second));
            }
            (void)sum;
            config->getDescription();
            if (kite::Label* label = kite::Label::createWithBMFont(font, labelText(longFormFor(data, size)))) {
                (void)label->getContentSize();
                label->setMaxLineWidth(40);
                (void)label->getContentSize();
                label->setDimensions(30, 25);
                label->setAlignment(kite::TextHAlignment::RIGHT, kite::TextVAlignment::CENTER);
                (void)label->getContentSize();
                (void)label->getLetter(3);
            }
        }
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        kite::FontFNT::purgeCachedData();
    }
    cpp_log_take();
    return 0;
}
