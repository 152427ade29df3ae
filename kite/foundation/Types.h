#pragma once
// Colours, blend functions and the textured vertex and quad records shared by
// the renderer, the render commands and the texture atlas.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kite/foundation/Vec3.h"

namespace kite {

struct Color4B;
struct Color4F;

// Three unsigned bytes; black by default.
struct Color3B {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    constexpr Color3B() = default;
    constexpr Color3B(uint8_t rr, uint8_t gg, uint8_t bb) : r(rr), g(gg), b(bb) {}
    // Drops the alpha.
    constexpr Color3B(const Color4B& c);

    // Differs unless r, g and b match and the other colour is fully opaque.
    constexpr bool operator!=(const Color4B& c) const;

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

// Four unsigned bytes in memory order r, g, b, a (a vertex colour attribute).
struct Color4B {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color4B() = default;
    constexpr Color4B(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
    // Opaque.
    constexpr Color4B(const Color3B& c) : r(c.r), g(c.g), b(c.b), a(255) {}
    // Each channel times 255, truncated toward zero. Channels outside 0..1
    // (and NaN) are clamped to 0..255 first.
    constexpr Color4B(const Color4F& c);

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

// Four floats, each expected in 0..1.
struct Color4F {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color4F() = default;
    constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

constexpr Color3B::Color3B(const Color4B& c) : r(c.r), g(c.g), b(c.b) {}

constexpr bool Color3B::operator!=(const Color4B& c) const
{
    return r != c.r || g != c.g || b != c.b || c.a != 255;
}

namespace detail {
constexpr uint8_t colorByteFromFloat(float f)
{
    const float v = f * 255.0f;
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(v);
}
} // namespace detail

constexpr Color4B::Color4B(const Color4F& c)
    : r(detail::colorByteFromFloat(c.r)),
      g(detail::colorByteFromFloat(c.g)),
      b(detail::colorByteFromFloat(c.b)),
      a(detail::colorByteFromFloat(c.a))
{
}

inline constexpr Color3B Color3B::WHITE{255, 255, 255};
inline constexpr Color3B Color3B::YELLOW{255, 255, 0};
inline constexpr Color3B Color3B::GREEN{0, 255, 0};
inline constexpr Color3B Color3B::BLUE{0, 0, 255};
inline constexpr Color3B Color3B::RED{255, 0, 0};
inline constexpr Color3B Color3B::MAGENTA{255, 0, 255};
inline constexpr Color3B Color3B::BLACK{0, 0, 0};
inline constexpr Color3B Color3B::ORANGE{255, 127, 0};
inline constexpr Color3B Color3B::GRAY{166, 166, 166};

inline constexpr Color4B Color4B::WHITE{255, 255, 255, 255};
inline constexpr Color4B Color4B::YELLOW{255, 255, 0, 255};
inline constexpr Color4B Color4B::GREEN{0, 255, 0, 255};
inline constexpr Color4B Color4B::BLUE{0, 0, 255, 255};
inline constexpr Color4B Color4B::RED{255, 0, 0, 255};
inline constexpr Color4B Color4B::MAGENTA{255, 0, 255, 255};
inline constexpr Color4B Color4B::BLACK{0, 0, 0, 255};
inline constexpr Color4B Color4B::ORANGE{255, 127, 0, 255};
inline constexpr Color4B Color4B::GRAY{166, 166, 166, 255};

inline constexpr Color4F Color4F::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::YELLOW{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::GREEN{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::BLUE{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::RED{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::MAGENTA{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color4F Color4F::BLACK{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::ORANGE{1.0f, 0.5f, 0.0f, 1.0f};
inline constexpr Color4F Color4F::GRAY{0.65f, 0.65f, 0.65f, 1.0f};

// Source and destination factor of the blend equation.
struct BlendFunc {
    uint32_t src;
    uint32_t dst;

    // No blending: the GL state cache switches blending off for this pair.
    static const BlendFunc DISABLE;
    // Colour premultiplied by alpha.
    static const BlendFunc ALPHA_PREMULTIPLIED;
    // Straight alpha.
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    static const BlendFunc ADDITIVE;
};

// The GL blend factors by value, so that this header needs no GL header.
namespace blend {
inline constexpr uint32_t ZERO = 0;                       // GL_ZERO
inline constexpr uint32_t ONE = 1;                        // GL_ONE
inline constexpr uint32_t SRC_ALPHA = 0x0302;             // GL_SRC_ALPHA
inline constexpr uint32_t ONE_MINUS_SRC_ALPHA = 0x0303;   // GL_ONE_MINUS_SRC_ALPHA
} // namespace blend

inline constexpr BlendFunc BlendFunc::DISABLE{blend::ONE, blend::ZERO};
inline constexpr BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{blend::ONE, blend::ONE_MINUS_SRC_ALPHA};
inline constexpr BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{blend::SRC_ALPHA, blend::ONE_MINUS_SRC_ALPHA};
inline constexpr BlendFunc BlendFunc::ADDITIVE{blend::SRC_ALPHA, blend::ONE};

// Texture coordinate.
struct Tex2F {
    float u = 0.0f;
    float v = 0.0f;

    constexpr Tex2F() = default;
    constexpr Tex2F(float uu, float vv) : u(uu), v(vv) {}
};

// One textured vertex as handed to GL: stride 24, position (3 floats) at 0,
// colour (4 normalised bytes) at 12, texture coordinate (2 floats) at 16.
struct V3F_C4B_T2F {
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// One quad; the corner order matches the shared index pattern 0,1,2 / 3,2,1.
// A new quad is all zero.
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;

    constexpr V3F_C4B_T2F_Quad() : tl(), bl(), tr(), br() {}
};

static_assert(sizeof(Color4B) == 4);
static_assert(sizeof(V3F_C4B_T2F) == 24);
static_assert(offsetof(V3F_C4B_T2F, vertices) == 0);
static_assert(offsetof(V3F_C4B_T2F, colors) == 12);
static_assert(offsetof(V3F_C4B_T2F, texCoords) == 16);
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96);

// Returned by reference by functions that have no string to give.
extern const std::string STD_STRING_EMPTY;

} // namespace kite
