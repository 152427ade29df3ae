// Fuzzes the bitmap-font description reader, text and binary forms: bytes
// parsed as a description, then every definition and kerning pair looked up
// again. No GL and no image are needed.
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/text/FontFNT.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot("/tmp/");
        return true;
    }();
    (void)ready;

    auto* config = new kite::BMFontConfiguration();
    if (config->initWithData(data, size, "fonts/fuzz.fnt")) {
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
    }
    config->release();
    cpp_log_take();
    return 0;
}
