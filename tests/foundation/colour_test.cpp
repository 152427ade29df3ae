/*
 * Fixes the numbers behind the colour types, the blend presets and the quad's vertex layout. Part
 * of it is checked by static_assert, so a constant that can no longer be evaluated at compile time
 * breaks the build; the rest runs as tests that share expectColor for the four byte channels. The
 * GL header supplies GL_ONE, GL_ZERO and GLenum for the comparison with the blend factors.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "kite/foundation/Types.h"

using namespace kite;

namespace {

void expectColor(const Color4B& c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

// Usable in constant expressions, so other static data can be built from them.
static_assert(Color4B(Color4F(1.0f, 0.5f, 0.0f, 1.0f)).g == 127);
// The byte grey is 166 although converting the float grey gives 165 (0.65 * 255 = 165.75, cut
// off), so neither constant can be derived from the other by conversion.
static_assert(Color4B::ORANGE.g == 127 && Color3B::GRAY.r == 166);
static_assert(BlendFunc::DISABLE.src == GL_ONE && BlendFunc::DISABLE.dst == GL_ZERO);

} // namespace

TEST(ColourTest, FloatToByteTruncatesAndClamps)
{
    expectColor(Color4B(Color4F(1.0f, 0.5f, 0.0f, 1.0f)), 255, 127, 0, 255);
    // Times 255 these are 254.7, 1.02, 0.99 and 165.75; rounding to nearest would give 255, 1, 1
    // and 166.
    expectColor(Color4B(Color4F(0.999f, 0.004f, 0.0039f, 0.65f)), 254, 1, 0, 165);

    // Out-of-range channels must not wrap (a plain cast is undefined there).
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectColor(Color4B(Color4F(-0.5f, 1.5f, 2.0f, -100.0f)), 0, 255, 255, 0);
    // Infinities clamp to the nearer end, and NaN, which fails every ordered comparison, must come
    // out as 0.
    expectColor(Color4B(Color4F(inf, -inf, nan, 1.0001f)), 255, 0, 0, 255);
    // The largest float below 1 still gives 254; 255 needs a full 1 or more.
    expectColor(Color4B(Color4F(-0.0f, 1e-9f, 0.99999994f, 300.0f)), 0, 0, 254, 255);
}

TEST(ColourTest, ConversionsAndComparison)
{
    expectColor(Color4B(Color3B(1, 2, 3)), 1, 2, 3, 255);
    const Color3B back(Color4B(9, 8, 7, 6));
    EXPECT_EQ(back.r, 9);
    EXPECT_EQ(back.g, 8);
    EXPECT_EQ(back.b, 7);

    // A three-channel colour compares as if its alpha were 255, so the same red with alpha 254 is
    // different.
    EXPECT_FALSE(Color3B(255, 0, 0) != Color4B(255, 0, 0, 255));
    EXPECT_TRUE(Color3B(255, 0, 0) != Color4B(255, 0, 0, 254));
    EXPECT_TRUE(Color3B(255, 0, 0) != Color4B(255, 1, 0, 255));
    EXPECT_TRUE(Color3B(255, 0, 0) != Color4B(255, 0, 1, 255));

    const Color3B c3;
    const Color4B c4;
    const Color4F cf;
    EXPECT_EQ(c3.r + c3.g + c3.b, 0);
    // The default four-channel colour has alpha 0, unlike one converted from Color3B, which gets
    // 255.
    expectColor(c4, 0, 0, 0, 0);
    EXPECT_EQ(cf.r + cf.g + cf.b + cf.a, 0.0f);
}

TEST(ColourTest, NamedConstants)
{
    struct Named { const Color3B& b3; const Color4B& b4; const Color4F& f; int r, g, b; float fr, fg, fb; };
    const Named table[] = {
        {Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, 255, 255, 255, 1, 1, 1},
        {Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, 255, 255, 0, 1, 1, 0},
        {Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, 0, 255, 0, 0, 1, 0},
        {Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, 0, 0, 255, 0, 0, 1},
        {Color3B::RED, Color4B::RED, Color4F::RED, 255, 0, 0, 1, 0, 0},
        {Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, 255, 0, 255, 1, 0, 1},
        {Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, 0, 0, 0, 0, 0, 0},
        {Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, 255, 127, 0, 1, 0.5f, 0},
        {Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, 166, 166, 166, 0.65f, 0.65f, 0.65f},
    };
    for (const auto& n : table) {
        EXPECT_EQ(n.b3.r, n.r);
        EXPECT_EQ(n.b3.g, n.g);
        EXPECT_EQ(n.b3.b, n.b);
        expectColor(n.b4, n.r, n.g, n.b, 255);
        EXPECT_EQ(n.f.r, n.fr);
        EXPECT_EQ(n.f.g, n.fg);
        EXPECT_EQ(n.f.b, n.fb);
        EXPECT_EQ(n.f.a, 1.0f);
        // Holds only because each named four-channel constant is opaque.
        EXPECT_FALSE(n.b3 != n.b4);
    }
    EXPECT_EQ(Color4F::GRAY.r, 0.6499999762f);
    EXPECT_TRUE(STD_STRING_EMPTY.empty());
}

TEST(ColourTest, BlendFunctions)
{
    struct Case { BlendFunc f; GLenum src; GLenum dst; };
    const Case cases[] = {
        {BlendFunc::DISABLE, 1, 0},
        {BlendFunc::ALPHA_PREMULTIPLIED, 1, 0x303},
        {BlendFunc::ALPHA_NON_PREMULTIPLIED, 0x302, 0x303},
        {BlendFunc::ADDITIVE, 0x302, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f.src, c.src);
        EXPECT_EQ(c.f.dst, c.dst);
    }
}

TEST(ColourTest, QuadLayout)
{
    // 12 bytes of position, 4 of colour and 8 of texture coordinates make 24, and four vertices
    // make 96. With no padding, bl is the second vertex and br the last.
    EXPECT_EQ(sizeof(V3F_C4B_T2F), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, colors), 12u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F, texCoords), 16u);
    EXPECT_EQ(sizeof(V3F_C4B_T2F_Quad), 96u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(V3F_C4B_T2F_Quad, br), 72u);

    // A new quad is all zero, even over dirty memory.
    alignas(V3F_C4B_T2F_Quad) unsigned char storage[sizeof(V3F_C4B_T2F_Quad)];
    // Filled with a non-zero pattern first, so zeros can come only from the construction below.
    std::memset(storage, 0xAB, sizeof(storage));
    auto* quad = new (storage) V3F_C4B_T2F_Quad();
    const unsigned char zeros[sizeof(V3F_C4B_T2F_Quad)] = {};
    EXPECT_EQ(0, std::memcmp(quad, zeros, sizeof(zeros)));

    // Colour bytes sit in memory order r, g, b, a.
    quad->tl.colors = Color4B(1, 2, 3, 4);
    // Byte 12 is the first colour byte of tl, which therefore is the vertex at offset 0.
    EXPECT_EQ(storage[12], 1);
    EXPECT_EQ(storage[15], 4);
}
