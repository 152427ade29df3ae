// Textures on the headless llvmpipe context: real uploads in every format,
// drawn and read back as pixels; mipmaps and filtering; unpack alignment;
// failures the driver reports; text textures; compressed images.

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Log.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "support/GLCallCounter.h"
#include "support/GLTest.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kite;
using test::RGBA;

namespace {

using Bytes = std::vector<unsigned char>;

// Writes v at b[at] to b[at + 3], low byte first, whatever the byte order of the host: 5 at offset
// 16 becomes 05 00 00 00. The vector must already reach past at + 3, since operator[] neither
// grows it nor checks the index.
void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// Counts only the entries whose first field is exactly "error", so other log levels don't disturb
// a test. Callers pass the result of cpp_log_take() and rely on it emptying the log, so that a
// later count starts again from zero.
int countErrors(const std::vector<CppLogEntry>& log)
{
    int n = 0;
    for (const auto& entry : log) {
        n += entry.first == "error" ? 1 : 0;
    }
    return n;
}

// Puts the class-wide texture settings, blending and framebuffer into a known state before a test
// and undoes what a test may have changed afterwards. A new test that alters other global state
// must restore it here or by itself.
class Texture2DTest : public test::GLTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base class only returns from the base SetUp; the macro makes this
        // one return too, before GL calls run without a working context.
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, ctx().width(), ctx().height());
        // The source replaces the destination, so the pixels read back are the texture's own
        // values. White with alpha 128 comes back as 255, 255, 255, 128 instead of being mixed
        // with the cleared background.
        GL::blendFunc(GL_ONE, GL_ZERO);
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);
        Texture2D::PVRImagesHavePremultipliedAlpha(false);
        // Drops what was logged during set-up, so that the error counts in a test cover its own
        // calls only.
        cpp_log_take();
    }
    void TearDown() override
    {
        // Both settings are static and would otherwise leak into the next test in the same
        // process.
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);
        Texture2D::PVRImagesHavePremultipliedAlpha(false);
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        // SizesAboveTheDriverMaximumAreRefused replaces the GPU information with a made-up maximum
        // of 8; gathering it again keeps that limit out of later tests.
        gatherGPUInfo();
    }

    // Draws the texture over the whole viewport with nearest filtering.
    void drawFull(Texture2D* tex)
    {
        // Nearest filtering turns each texel into a flat block, so a region inside it has one
        // exact colour. Linear filtering would blend neighbours and break the small tolerances.
        tex->setAliasTexParameters();
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // With identity matrices the coordinates are clip space: from -1, a width and height of 2
        // reach +1 and fill the viewport.
        tex->drawInRect(Rect(-1, -1, 2, 2));
    }

    // The four quadrants (top-left, top-right, bottom-left, bottom-right).
    void expectQuadrants(const RGBA q[4], int tolerance, const std::string& what)
    {
        const int w = ctx().width();
        const int h = ctx().height();
        // These are the quadrant centres. GL counts y from the bottom, so the top two use 3h / 4;
        // in a 200 x 200 viewport the top-left centre is (50, 150).
        const int x[4] = {w / 4, 3 * w / 4, w / 4, 3 * w / 4};
        const int y[4] = {3 * h / 4, 3 * h / 4, h / 4, h / 4};
        for (int i = 0; i < 4; ++i) {
            // The 16 x 16 block is centred by starting 8 pixels before the centre, which keeps it
            // away from the borders between texels. This needs a viewport of at least 32 pixels
            // each way.
            EXPECT_TRUE(ctx().regionIs(x[i] - 8, y[i] - 8, 16, 16, q[i], tolerance))
                << what << " quadrant " << i << " is " << int(ctx().pixelAt(x[i], y[i]).r) << ","
                << int(ctx().pixelAt(x[i], y[i]).g) << "," << int(ctx().pixelAt(x[i], y[i]).b) << ","
                << int(ctx().pixelAt(x[i], y[i]).a);
        }
    }
};

// 2 x 2 RGBA: red, green / blue, half-transparent white (rows top to bottom).
const unsigned char kQuad[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// The flag is handed over beside the same bytes; kQuad is not multiplied here, so a premultiplied
// image differs from a plain one only in what it declares. The caller must release the result.
Image* quadImage(bool premultiplied = false)
{
    Image* image = Image::poolNew();
    EXPECT_TRUE(image->initWithRawData(kQuad, sizeof(kQuad), 2, 2, 8, premultiplied));
    return image;
}

TEST_F(Texture2DTest, UploadsEveryFormatAndDrawsItUpright)
{
    // Intensities of red, green and blue: (299 R + 587 G + 114 B + 500) / 1000.
    const uint8_t lr = 76, lg = 150, lb = 29;
    // Expected values are what survives the format's precision. Alpha 128 in RGBA4444 keeps its
    // top four bits, 8, and expands to 8 * 17 = 136; in RGB5A1 the single bit is set and reads
    // 255. Formats without alpha read 255, and A8 samples as black with alpha. For red, (299 * 255
    // + 500) / 1000 gives 76.
    struct Case {
        PixelFormat format;
        unsigned bits;
        RGBA q[4];
        int tolerance;
    } cases[] = {
        {PixelFormat::RGBA8888, 32, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}}, 1},
        {PixelFormat::RGB888, 24, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}, 1},
        {PixelFormat::RGB565, 16, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}, 1},
        {PixelFormat::RGBA4444, 16, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 136}}, 1},
        {PixelFormat::RGB5A1, 16, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}, 1},
        {PixelFormat::I8, 8, {{lr, lr, lr, 255}, {lg, lg, lg, 255}, {lb, lb, lb, 255}, {255, 255, 255, 255}}, 1},
        {PixelFormat::AI88, 16, {{lr, lr, lr, 255}, {lg, lg, lg, 255}, {lb, lb, lb, 255}, {255, 255, 255, 128}}, 1},
        {PixelFormat::A8, 8, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 128}}, 1},
    };
    for (const Case& c : cases) {
        Image* image = quadImage();
        auto* tex = new Texture2D();
        // The format is printed as a number on failure, because the loop would otherwise not tell
        // which case stopped the test.
        ASSERT_TRUE(tex->initWithImage(image, c.format)) << int(c.format);
        EXPECT_EQ(tex->getPixelFormat(), c.format);
        EXPECT_EQ(tex->getBitsPerPixelForFormat(), c.bits);
        EXPECT_NE(tex->getName(), 0u);
        EXPECT_EQ(tex->getPixelsWide(), 2);
        EXPECT_EQ(tex->getPixelsHigh(), 2);
        EXPECT_FALSE(tex->hasPremultipliedAlpha());
        EXPECT_FALSE(tex->hasMipmaps());
        // The image's first row has to appear at the top of the viewport: red top-left, green
        // top-right. A vertically flipped upload or draw would swap the rows and fail the quadrant
        // check.
        drawFull(tex);
        expectQuadrants(c.q, c.tolerance, std::string("format ") + std::to_string(int(c.format)));
        tex->release();
        image->release();
    }
}

TEST_F(Texture2DTest, RequestedFormatAutoAndDefault)
{
    Image* image = quadImage();
    auto* tex = new Texture2D();
    // AUTO leaves the choice to the texture, which is expected to keep this image, which has
    // alpha, in RGBA8888.
    ASSERT_TRUE(tex->initWithImage(image, PixelFormat::AUTO));
    EXPECT_EQ(tex->getPixelFormat(), PixelFormat::RGBA8888);
    const GLuint name = tex->getName();

    // The default applies when no format is passed, as in the next call. It is static, so TearDown
    // sets it back to AUTO.
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA4444);
    ASSERT_TRUE(tex->initWithImage(image));
    EXPECT_EQ(tex->getPixelFormat(), PixelFormat::RGBA4444);
    EXPECT_EQ(tex->getName(), name);  // re-uploaded into the same name
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PixelFormat::RGBA4444);

    // A premultiplied image makes a premultiplied texture.
    Image* pre = quadImage(true);
    // RGB565 stores no alpha, yet the texture must still report premultiplied colours: the flag
    // follows the image, not the chosen pixel format.
    ASSERT_TRUE(tex->initWithImage(pre, PixelFormat::RGB565));
    EXPECT_EQ(tex->getBitsPerPixelForFormat(), 16u);
    EXPECT_TRUE(tex->hasPremultipliedAlpha());
    EXPECT_EQ(tex->getDescription(),
              "<Texture2D | Name = " + std::to_string(name) + " | Dimensions = 2 x 2 | Coordinates = (1.00, 1.00)>");
    EXPECT_EQ(std::string(tex->getStringForFormat()), "RGB565");
    EXPECT_EQ(tex->getContentSizeInPixels().width, 2.0f);
    EXPECT_EQ(tex->getContentSize().height, 2.0f);
    ASSERT_NE(tex->getGLProgram(), nullptr);
    EXPECT_EQ(tex->getGLProgram(), GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    pre->release();
    tex->release();
    image->release();
}

TEST_F(Texture2DTest, UnpackAlignmentFollowsTheRow)
{
    // The expected alignment is the largest of 8, 4, 2 and 1 that divides the row's bytes. Width 3
    // gives 9 bytes and 1, width 4 gives 12 and 4, width 8 gives 24 and 8, width 2 gives 6 and 2.
    struct Case {
        int width;
        GLint alignment;
    } cases[] = {{3, 1}, {4, 4}, {8, 8}, {2, 2}};
    for (const Case& c : cases) {
        // RGB888 rows: red everywhere except a blue last column.
        Bytes pixels;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The blue column marks the end of a row. If GL assumed padding, for instance 12
                // bytes for a 9-byte row, the second row would start 3 bytes late and its colours
                // would shift sideways.
                const bool last = x == c.width - 1;
                pixels.insert(pixels.end(), {uint8_t(last ? 0 : 255), 0, uint8_t(last ? 255 : 0)});
            }
        }
        auto* tex = new Texture2D();
        ASSERT_TRUE(tex->initWithData(pixels.data(), ssize_t(pixels.size()), PixelFormat::RGB888, c.width, 2,
                                      Size(float(c.width), 2)));
        GLint alignment = 0;
        gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << c.width;
        drawFull(tex);
        // Both rows read the same: nothing skewed by a wrong row length.
        const int w = ctx().width();
        const int h = ctx().height();
        // The narrowest column is an eighth of the viewport, so small regions near the corners
        // stay within the first or last column. Checking near the bottom and the top covers both
        // rows.
        EXPECT_TRUE(ctx().regionIs(w - 4, 2, 2, 2, RGBA{0, 0, 255, 255})) << c.width;
        EXPECT_TRUE(ctx().regionIs(w - 4, h - 4, 2, 2, RGBA{0, 0, 255, 255})) << c.width;
        EXPECT_TRUE(ctx().regionIs(2, 2, 2, 2, RGBA{255, 0, 0, 255})) << c.width;
        EXPECT_TRUE(ctx().regionIs(2, h - 4, 2, 2, RGBA{255, 0, 0, 255})) << c.width;
        tex->release();
    }
    // Too few bytes for the size: refused before the driver reads past them.
    auto* tex = new Texture2D();
    // One byte short: 3 x 2 pixels of 3 bytes need 18, and this buffer holds 17.
    Bytes few(3 * 2 * 3 - 1, 0);
    EXPECT_FALSE(tex->initWithData(few.data(), ssize_t(few.size()), PixelFormat::RGB888, 3, 2, Size()));
    EXPECT_EQ(tex->getName(), 0u);
    tex->release();
}

TEST_F(Texture2DTest, MipmapLevelsAndFilters)
{
    // 4x4, 2x2, 1x1: red, green, blue.
    Bytes l0(4 * 4 * 4), l1(2 * 2 * 4), l2(4);
    // The length is given explicitly because the literals contain zero bytes, at which a string
    // copy would stop.
    for (size_t i = 0; i < l0.size(); i += 4) std::memcpy(&l0[i], "\xFF\x00\x00\xFF", 4);
    for (size_t i = 0; i < l1.size(); i += 4) std::memcpy(&l1[i], "\x00\xFF\x00\xFF", 4);
    std::memcpy(&l2[0], "\x00\x00\xFF\xFF", 4);
    // The entries only point into the vectors, so l0, l1 and l2 must stay alive and unresized
    // until the upload is done.
    MipmapInfo levels[3] = {{l0.data(), int(l0.size())}, {l1.data(), int(l1.size())}, {l2.data(), int(l2.size())}};
    auto* tex = new Texture2D();
    ASSERT_TRUE(tex->initWithMipmaps(levels, 3, PixelFormat::RGBA8888, 4, 4));
    EXPECT_TRUE(tex->hasMipmaps());
    GLint alignment = 0;
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);

    // glGetTexParameteriv reports on the bound texture, so the lambda binds this one first. It
    // returns the pair as (min, mag).
    auto filters = [&] {
        GL::bindTexture2D(tex->getName());
        GLint minFilter = 0;
        GLint magFilter = 0;
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        return std::make_pair(minFilter, magFilter);
    };
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_LINEAR_MIPMAP_NEAREST), GLint(GL_LINEAR)));

    // Magnified: level 0. Shrunk to one pixel: the 1x1 level.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    tex->drawInRect(Rect(-1, -1, 2, 2));
    EXPECT_TRUE(ctx().regionIs(100, 100, 8, 8, RGBA{255, 0, 0, 255}));
    // One pixel in clip space is 2 / width. Squeezing 4 texels into one pixel asks for level
    // log2(4) = 2, the blue 1 x 1 level.
    const float pixel = 2.0f / float(ctx().width());
    tex->drawInRect(Rect(-1, -1, pixel, pixel));
    EXPECT_TRUE(ctx().regionIs(0, 0, 1, 1, RGBA{0, 0, 255, 255}));

    tex->setAliasTexParameters();
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_NEAREST_MIPMAP_NEAREST), GLint(GL_NEAREST)));
    tex->setAliasTexParameters(true);  // already aliased: nothing changes
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_NEAREST_MIPMAP_NEAREST), GLint(GL_NEAREST)));
    tex->setAntiAliasTexParameters();
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_LINEAR_MIPMAP_NEAREST), GLint(GL_LINEAR)));
    // Explicit parameters replace the pair chosen from the mipmap state, so the minifying filter
    // has no mipmap part although the levels exist. GL ES 2 allows GL_REPEAT here because 4 x 4 is
    // a power of two.
    tex->setTexParameters({GL_NEAREST, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    EXPECT_EQ(filters(), std::make_pair(GLint(GL_NEAREST), GLint(GL_LINEAR)));
    tex->release();

    // One level: linear, or after aliasing nearest; generateMipmap builds the chain.
    Image* image = quadImage();
    auto* one = new Texture2D();
    // Called before there is a GL texture: the choice has to be remembered and applied by the
    // upload below, which the GL_NEAREST check confirms.
    one->setAliasTexParameters(true);
    ASSERT_TRUE(one->initWithImage(image));
    GL::bindTexture2D(one->getName());
    GLint minFilter = 0;
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GLint(GL_NEAREST));
    one->setAntiAliasTexParameters();
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GLint(GL_LINEAR));
    // GL ES 2 generates mipmaps only for power-of-two sizes, which the 2 x 2 image satisfies.
    one->generateMipmap();
    EXPECT_TRUE(one->hasMipmaps());
    one->release();
    image->release();
}

TEST_F(Texture2DTest, DrawAtPointUsesThePixelSize)
{
    // Under the identity matrices a 2x2 texture at (-1, -1) covers the viewport;
    // with max S and T at one half it covers the lower-left quarter with the
    // texture's top-left pixel (rows top to bottom: red, green / blue, white).
    Image* image = quadImage();
    auto* tex = new Texture2D();
    // RGB888 drops the alpha of 128, so the white texel is expected to be opaque.
    ASSERT_TRUE(tex->initWithImage(image, PixelFormat::RGB888));
    tex->setAliasTexParameters();
    tex->drawAtPoint(Vec2(-1, -1));
    const RGBA full[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    expectQuadrants(full, 1, "full");

    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The drawn size is the pixel size times the maximum coordinate: 2 * 0.5 = 1 unit, from -1 to
    // 0. Half of each texture axis is shown, which leaves just the red texel.
    tex->setMaxS(0.5f);
    tex->setMaxT(0.5f);
    tex->drawAtPoint(Vec2(-1, -1));
    const RGBA quarter[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 0, 0}};
    expectQuadrants(quarter, 1, "quarter");
    tex->release();
    image->release();
}

// Uploading compiles no program: the texture's own one is looked up when it
// first draws itself (or is asked for), and a later upload brings the
// default back in place of one set by hand.
TEST_F(Texture2DTest, DefaultProgramIsCompiledOnlyWhenFirstNeeded)
{
    // Earlier users may have filled the cache; emptying it makes the link counts below start from
    // a state with no compiled program.
    GLProgramCache::destroyInstance();
    Image* image = quadImage();
    auto* tex = new Texture2D();
    {
        test::GLCallCounter calls;
        ASSERT_TRUE(tex->initWithImage(image, PixelFormat::RGBA8888));
        // The count is taken twice from the same counter: still 0 after the upload, then exactly 1
        // after the first draw, which ties the link to the draw.
        EXPECT_EQ(calls.count("glLinkProgram"), 0);
        tex->setAliasTexParameters();
        tex->drawAtPoint(Vec2(-1, -1));
        EXPECT_EQ(calls.count("glLinkProgram"), 1);
    }
    const RGBA full[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    expectQuadrants(full, 1, "drawn with the default program");
    GLProgram* standard = GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    EXPECT_EQ(tex->getGLProgram(), standard);

    GLProgram* other = GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    tex->setGLProgram(other);
    EXPECT_EQ(tex->getGLProgram(), other);
    // A null set by hand is kept and returned as null. It must not be mistaken for a default that
    // has not been looked up yet; only the next upload restores the default.
    tex->setGLProgram(nullptr);
    EXPECT_EQ(tex->getGLProgram(), nullptr);
    ASSERT_TRUE(tex->initWithImage(image, PixelFormat::RGBA8888));
    EXPECT_EQ(tex->getGLProgram(), standard);
    tex->release();
    image->release();
}

// Replaces the driver's answer to the next upload with an error.
GLApi s_saved;
// Armed by failingTexImage2D and cleared by failingGetError, so one upload causes one error. Error
// queries made before the upload still get the driver's real answer.
bool s_failNext = false;
void GL_APIENTRY failingTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                   GLint border, GLenum format, GLenum type, const void* pixels)
{
    // The real upload still runs, so the driver's state stays consistent and only the reported
    // result is changed.
    s_saved.TexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
    s_failNext = true;
}
GLenum GL_APIENTRY failingGetError()
{
    // The real call comes first so that the driver's own error flag is cleared as well. The
    // made-up error is returned once, which lets a loop that reads until GL_NO_ERROR finish.
    const GLenum real = s_saved.GetError();
    if (s_failNext) {
        s_failNext = false;
        return GL_OUT_OF_MEMORY;
    }
    return real;
}

TEST_F(Texture2DTest, UploadTheDriverRejectsIsAFailure)
{
    Image* image = quadImage();
    auto* tex = new Texture2D();
    // The table must be copied before the two entries are replaced; otherwise the fakes would find
    // themselves in s_saved and call themselves without end.
    s_saved = gl;
    gl.TexImage2D = failingTexImage2D;
    gl.GetError = failingGetError;
    // Results are kept in variables and checked after the table is restored. An ASSERT in between
    // would leave the test early with the fakes still installed.
    const bool fromImage = tex->initWithImage(image);
    Bytes bytes(4 * 4 * 4, 0);
    const bool fromData = tex->initWithData(bytes.data(), ssize_t(bytes.size()), PixelFormat::RGBA8888, 4, 4, Size());
    gl = s_saved;
    EXPECT_FALSE(fromImage);
    EXPECT_FALSE(fromData);
    EXPECT_EQ(tex->getPixelsWide(), 0);  // nothing recorded as uploaded
    // At least one error for each of the two uploads; the lower bound leaves room for further
    // messages.
    EXPECT_GE(countErrors(cpp_log_take()), 2);
    tex->release();
    image->release();
}

TEST_F(Texture2DTest, SizesAboveTheDriverMaximumAreRefused)
{
    // A limit of 8 lets tiny buffers reach the size check, without allocating an image larger than
    // the real driver's maximum.
    GPUInfo info;
    info.maxTextureSize = 8;
    info.extensions = "";
    Configuration::getInstance()->setGPUInfo(info);

    // The 324 bytes are enough for the other uploads here as well: 9 x 1 needs 36 and 8 x 8 needs
    // 256. A refusal therefore comes from the size, not from missing data.
    Bytes big(9 * 9 * 4, 255);
    Image* image = Image::poolNew();
    ASSERT_TRUE(image->initWithRawData(big.data(), ssize_t(big.size()), 9, 9, 8));
    auto* tex = new Texture2D();
    EXPECT_FALSE(tex->initWithImage(image));
    EXPECT_EQ(tex->getName(), 0u);
    EXPECT_EQ(countErrors(cpp_log_take()), 1);
    // One side above the limit is enough: the width is 9 while the height is only 1.
    EXPECT_FALSE(tex->initWithData(big.data(), ssize_t(big.size()), PixelFormat::RGBA8888, 9, 1, Size()));
    EXPECT_EQ(tex->getName(), 0u);
    EXPECT_EQ(countErrors(cpp_log_take()), 1);
    // The limit itself is allowed, and more bytes than the 256 needed are accepted.
    EXPECT_TRUE(tex->initWithData(big.data(), ssize_t(big.size()), PixelFormat::RGBA8888, 8, 8, Size()));
    tex->release();
    image->release();
}

TEST_F(Texture2DTest, FormatsWithoutARowOrDriverSupport)
{
    auto* tex = new Texture2D();
    EXPECT_EQ(tex->getBitsPerPixelForFormat(PixelFormat::NONE), 0u);
    EXPECT_EQ(tex->getBitsPerPixelForFormat(PixelFormat::ETC), 0u);
    EXPECT_EQ(tex->getBitsPerPixelForFormat(PixelFormat::PVRTC2A), 2u);
    Bytes bytes(64, 0);
    cpp_log_take();
    EXPECT_FALSE(tex->initWithData(bytes.data(), 64, PixelFormat::ETC, 4, 4, Size()));
    EXPECT_FALSE(tex->initWithData(bytes.data(), 64, PixelFormat::AUTO, 4, 4, Size()));
    EXPECT_EQ(countErrors(cpp_log_take()), 2);
    // The pointer is valid but the count is 0, so the refusal must come from the missing levels.
    MipmapInfo none{bytes.data(), 64};
    EXPECT_FALSE(tex->initWithMipmaps(&none, 0, PixelFormat::RGBA8888, 4, 4));
    // Only where the driver lacks PVRTC is a refusal certain, so the check depends on the reported
    // support.
    if (!Configuration::getInstance()->supportsPVRTC()) {
        cpp_log_take();
        EXPECT_FALSE(tex->initWithData(bytes.data(), 64, PixelFormat::PVRTC4A, 8, 8, Size()));
        EXPECT_EQ(countErrors(cpp_log_take()), 1);
    }
    EXPECT_EQ(tex->getName(), 0u);
    EXPECT_EQ(tex->getStringForFormat(), nullptr);
    EXPECT_FALSE(tex->updateWithData(bytes.data(), 0, 0, 1, 1));  // no GL name yet
    tex->release();
}

TEST_F(Texture2DTest, UpdateReplacesARectangle)
{
    Image* image = quadImage();
    auto* tex = new Texture2D();
    ASSERT_TRUE(tex->initWithImage(image));
    const unsigned char yellow[] = {255, 255, 0, 255};
    // Rows count from the top, as in the uploaded data, so (1, 1) is the bottom-right texel, the
    // former white one.
    EXPECT_TRUE(tex->updateWithData(yellow, 1, 1, 1, 1));
    // x = 2 with width 1 would end at 3 in a texture 2 wide; the next call starts at a negative y.
    // Both must return false and leave the texels alone.
    EXPECT_FALSE(tex->updateWithData(yellow, 2, 1, 1, 1));
    EXPECT_FALSE(tex->updateWithData(yellow, 1, -1, 1, 1));
    drawFull(tex);
    const RGBA q[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    expectQuadrants(q, 1, "updated");
    tex->release();
    image->release();
}

TEST_F(Texture2DTest, CompressedImagesOfOddSizesDecodeToRgba)
{
    // DXT1 5 x 3: two blocks, red then blue; the blue block gives column 4.
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    // The height, 3, goes in before the width, 5.
    putLE32(file, 12, 3);
    putLE32(file, 16, 5);
    putLE32(file, 28, 1);
    std::memcpy(file.data() + 84, "DXT1", 4);
    // Blocks cover 4 x 4 pixels in 8 bytes. Five columns round up to two blocks and three rows to
    // one, hence 16 bytes after the 128-byte header.
    file.insert(file.end(), {0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0});
    Image* image = Image::poolNew();
    ASSERT_TRUE(image->initWithImageData(file.data(), ssize_t(file.size())));
    if (Configuration::getInstance()->supportsS3TC()) {
        EXPECT_EQ(image->getRenderFormat(), PixelFormat::S3TC_DXT1);  // kept compressed by the image
    }
    auto* tex = new Texture2D();
    ASSERT_TRUE(tex->initWithImage(image));
    // Expected whether or not the driver supports S3TC: even when the image stays compressed, a 5
    // x 3 texture has to arrive as RGBA8888.
    EXPECT_EQ(tex->getPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(tex->getPixelsWide(), 5);
    drawFull(tex);
    const int w = ctx().width();
    const int h = ctx().height();
    EXPECT_TRUE(ctx().regionIs(4, h / 2, 8, 8, RGBA{255, 0, 0, 255}, 8));
    // Column 4 is the last fifth of the width, and the region ends 4 pixels before the right edge,
    // well inside it. The tolerance of 8 allows for rounding in the block decoding.
    EXPECT_TRUE(ctx().regionIs(w - 12, h / 2, 8, 8, RGBA{0, 0, 255, 255}, 8));
    tex->release();
    image->release();
}

TEST_F(Texture2DTest, PremultiplicationFromTheImageOrThePvrSetting)
{
    // An uncompressed PVR version 2 file (RGBA8888, 2x2): its premultiplication
    // is the class-wide setting.
    Bytes file(52 + 16, 0);
    // The header is 52 bytes long, and the 16 bytes behind it are the 2 x 2 pixels of 4 bytes
    // each.
    putLE32(file, 0, 52);
    putLE32(file, 4, 2);
    putLE32(file, 8, 2);
    putLE32(file, 16, 0x12);
    putLE32(file, 20, 16);
    std::memcpy(file.data() + 44, "PVR!", 4);
    Image* pvr = Image::poolNew();
    ASSERT_TRUE(pvr->initWithImageData(file.data(), ssize_t(file.size())));
    // The image itself reports false, so the true expected below can come only from the class-wide
    // setting.
    ASSERT_FALSE(pvr->hasPremultipliedAlpha());
    auto* tex = new Texture2D();
    Texture2D::PVRImagesHavePremultipliedAlpha(true);
    ASSERT_TRUE(tex->initWithImage(pvr));
    EXPECT_TRUE(tex->hasPremultipliedAlpha());
    Texture2D::PVRImagesHavePremultipliedAlpha(false);
    // The setting is consulted at upload time: the same image loaded into the same texture again
    // must change the flag.
    ASSERT_TRUE(tex->initWithImage(pvr));
    EXPECT_FALSE(tex->hasPremultipliedAlpha());
    tex->release();
    pvr->release();
}

TEST_F(Texture2DTest, TextTexturesArePremultiplied)
{
    auto* tex = new Texture2D();
    ASSERT_TRUE(tex->initWithString("Kite", "DejaVu Sans", 24));
    EXPECT_TRUE(tex->hasPremultipliedAlpha());
    EXPECT_EQ(tex->getPixelFormat(), PixelFormat::RGBA8888);
    // Loose lower bounds, because the exact size depends on how the font is rasterised.
    EXPECT_GT(tex->getPixelsWide(), 30);
    EXPECT_GT(tex->getPixelsHigh(), 20);

    // Drawn: white ink on transparent, never a colour above its alpha.
    drawFull(tex);
    const std::vector<uint8_t> pixels = ctx().readPixels(0, 0, ctx().width(), ctx().height());
    int ink = 0;
    int bad = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ink += pixels[i + 3] > 200 ? 1 : 0;
        // In premultiplied pixels a colour channel is at most its alpha. Since blending is off in
        // effect, the read-back values can be compared directly; a single pixel above its alpha
        // fails the test.
        bad += (pixels[i] > pixels[i + 3] || pixels[i + 1] > pixels[i + 3] || pixels[i + 2] > pixels[i + 3]) ? 1 : 0;
    }
    EXPECT_GT(ink, 500);
    EXPECT_EQ(bad, 0);

    // A box: the texture has the box's size; in the default alpha format.
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA4444);
    ASSERT_TRUE(tex->initWithString("Kite", "DejaVu Sans", 20, Size(120, 40), TextHAlignment::RIGHT,
                                    TextVAlignment::BOTTOM));
    EXPECT_EQ(tex->getPixelFormat(), PixelFormat::RGBA4444);
    EXPECT_EQ(tex->getPixelsWide(), 120);
    EXPECT_EQ(tex->getPixelsHigh(), 40);
    EXPECT_TRUE(tex->hasPremultipliedAlpha());

    // Empty text, null text and an alignment made by casting 3 must each return false, although
    // the texture already holds an earlier string.
    EXPECT_FALSE(tex->initWithString("", "DejaVu Sans", 20));
    EXPECT_FALSE(tex->initWithString(nullptr, "DejaVu Sans", 20));
    EXPECT_FALSE(tex->initWithString("x", "DejaVu Sans", 20, Size(), TextHAlignment::LEFT, TextVAlignment(3)));
    // Stroke and shadow are drawn together here, and the result must still be marked as
    // premultiplied.
    FontDefinition def;
    def.fontName = "DejaVu Sans";
    def.fontSize = 18;
    def.strokeEnabled = true;
    def.strokeSize = 2;
    def.shadowEnabled = true;
    ASSERT_TRUE(tex->initWithString("x", def));
    EXPECT_TRUE(tex->hasPremultipliedAlpha());
    tex->release();
}

} // namespace
