#pragma once
// CPU decoder for AMD ATC blocks (RGB, explicit alpha, interpolated alpha),
// used when the GPU cannot sample them directly.

#include <cstdint>

namespace kite {

enum class ATITCDecodeFlag : int {
    ATC_RGB = 1,
    ATC_EXPLICIT_ALPHA = 3,
    ATC_INTERPOLATED_ALPHA = 5,
};

// Decodes one level of width x height pixels into RGBA8888 bytes (R, G, B, A in
// memory order) from ceil(width/4) blocks per row and ceil(height/4) block
// rows, read one after another (8 bytes per ATC RGB block, 16 for the alpha
// kinds); the parts of edge blocks outside the level are dropped. The caller
// guarantees that many blocks are readable and that the output holds
// width x height x 4 bytes.
void decodeATITC(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 ATITCDecodeFlag flag);

} // namespace kite
