// Fuzzes the device text renderer: a 5-byte prefix picks the size, the box,
// the alignment and the stroke; the rest is the text (any bytes, not only
// well-formed UTF-8).
#include "kite/foundation/Log.h"
#include "kite/platform/Device.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > 4096) {
        return 0;
    }
    kite::FontDefinition def;
    def.fontName = "DejaVu Sans";
    def.fontSize = 1 + data[0] % 48;
    def.fontDimensions = kite::Size(float(data[1] % 128), float(data[2] % 128));
    def.strokeEnabled = (data[4] & 1) != 0;
    def.strokeSize = float(data[4] >> 1) / 8.0f;
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    kite::Data bitmap = kite::Device::createTextBitmap(text.c_str(), def, data[3], width, height, premultiplied);
    if (!bitmap.isNull() && bitmap.getSize() != ssize_t(width) * height * 4) {
        __builtin_trap();
    }
    cpp_log_take();  // refusals are logged; the log must not grow input after input
    return 0;
}
