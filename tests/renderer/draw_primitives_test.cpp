// Immediate drawing primitives on the headless context: the vertices handed to
// GL, the draw and vertex statistics, the colour and point-size state, and the
// pixels drawn.

#include "kite/renderer/DrawPrimitives.h"

#include "kite/foundation/MatrixStack.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "support/GLTest.h"
#include "support/TestLoop.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace kite;

namespace {

// Draws in pixels of the 256 x 256 test surface.
struct PixelSpace {
    PixelSpace()
    {
        Mat4 m;
        // One unit of this projection is one pixel once SetUp sets the viewport to 256 x 256, so
        // the coordinates in the tests can be read as pixel positions with the origin at the
        // bottom left.
        Mat4::createOrthographicOffCenter(0, 256, 0, 256, -1024, 1024, &m);
        stack.loadMatrix(MatrixStackType::PROJECTION, m);
        loop.matrixStack = &stack;
        loop.totalFrames = 1;
    }
    // loop keeps a pointer to stack. Members are destroyed in reverse order, so stack must stay
    // declared before loop to outlive it, and a copy of this struct would still point at the
    // original's stack.
    MatrixStack stack;
    test::TestLoop loop;
};

// The calls of one drawing function: GL mode and the vertices handed over.
struct Draw {
    GLenum mode;
    std::vector<Vec2> vertices;
};

// The GL table holds plain function pointers, which cannot carry a fixture, so the hooks reach the
// running test through these globals. While g_draws is null, calls pass through unrecorded.
std::vector<Draw>* g_draws = nullptr;
const void* g_pointer = nullptr;
decltype(GLApi::VertexAttribPointer) g_realPointer = nullptr;
decltype(GLApi::DrawArrays) g_realDraw = nullptr;

void GL_APIENTRY capturePointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const void* pointer)
{
    // Only the position attribute is remembered; other attributes are just forwarded. captureDraw
    // reads this pointer as client memory holding tightly packed Vec2, so it would not work with
    // an offset into a bound buffer or with another stride.
    if (index == GLProgram::VERTEX_ATTRIB_POSITION) {
        g_pointer = pointer;
    }
    g_realPointer(index, size, type, normalized, stride, pointer);
}

void GL_APIENTRY captureDraw(GLenum mode, GLint first, GLsizei count)
{
    if (g_draws != nullptr && g_pointer != nullptr) {
        const Vec2* v = static_cast<const Vec2*>(g_pointer);
        // The vertices are copied during the call because the array belongs to the caller and may
        // be gone once the drawing function returns.
        g_draws->push_back(Draw{mode, std::vector<Vec2>(v + first, v + first + count)});
    }
    // The real draw still runs, which the pixel test and the GL error check rely on.
    g_realDraw(mode, first, count);
}

class DrawPrimitivesTest : public test::GLTest {
protected:
    void SetUp() override
    {
        // If the base set-up fails, this returns at once with no hooks installed. GoogleTest still
        // calls TearDown then, which is why that checks g_realDraw first.
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        space = std::make_unique<PixelSpace>();
        renderer = std::make_unique<Renderer>();
        Renderer::setCurrent(renderer.get());
        // Colour and point size are static state that outlives a test, so each test starts from
        // white and size 1.
        DrawPrimitives::drawColor4F(1, 1, 1, 1);
        DrawPrimitives::setPointSize(1);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, 256, 256);
        gl.ClearColor(0, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // The source replaces the destination outright, so drawn pixels can be compared with exact
        // colours.
        GL::blendFunc(GL_ONE, GL_ZERO);

        // The real entries must be saved before they are replaced; otherwise the hooks would
        // forward to themselves without end.
        g_realPointer = gl.VertexAttribPointer;
        g_realDraw = gl.DrawArrays;
        gl.VertexAttribPointer = capturePointer;
        gl.DrawArrays = captureDraw;
        g_draws = &draws;
    }

    void TearDown() override
    {
        if (g_realDraw != nullptr) {
            gl.VertexAttribPointer = g_realPointer;
            gl.DrawArrays = g_realDraw;
        }
        // draws dies with the fixture and g_pointer may refer to a finished call's array, so
        // neither may be left for a later draw to use.
        g_draws = nullptr;
        g_pointer = nullptr;
        // DrawPrimitives holds a reference to its program, so it lets go here, before the program
        // cache is destroyed further down.
        DrawPrimitives::free();
        Renderer::setCurrent(nullptr);
        renderer.reset();
        space.reset();
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        GL::invalidateStateCache();
    }

    // These totals keep growing for the life of the renderer. Each test gets a new renderer, so
    // they start at zero, and a test that draws several times compares differences.
    ssize_t batches() const { return renderer->getDrawnBatches(); }
    ssize_t vertices() const { return renderer->getDrawnVertices(); }

    std::unique_ptr<PixelSpace> space;
    std::unique_ptr<Renderer> renderer;
    std::vector<Draw> draws;
};

TEST_F(DrawPrimitivesTest, EachCallIsOneDrawOfItsVertices)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        GLenum mode;
        size_t vertexCount;
    };
    const Vec2 tri[3] = {{10, 10}, {50, 10}, {30, 40}};
    const std::vector<Vec2> spline = {{0, 0}, {100, 50}, {200, 0}};
    // Open curves have one vertex more than segments: 10 segments give a circle 11, and the line
    // to the centre makes it 12. A closed polygon still hands over 3, because GL_LINE_LOOP adds
    // the closing edge itself.
    const Case cases[] = {
        {"point", [] { DrawPrimitives::drawPoint(Vec2(1, 2)); }, GL_POINTS, 1},
        {"points", [&] { DrawPrimitives::drawPoints(tri, 3); }, GL_POINTS, 3},
        {"line", [] { DrawPrimitives::drawLine(Vec2(0, 0), Vec2(5, 5)); }, GL_LINES, 2},
        {"open poly", [&] { DrawPrimitives::drawPoly(tri, 3, false); }, GL_LINE_STRIP, 3},
        {"closed poly", [&] { DrawPrimitives::drawPoly(tri, 3, true); }, GL_LINE_LOOP, 3},
        {"solid poly", [&] { DrawPrimitives::drawSolidPoly(tri, 3, Color4F::RED); }, GL_TRIANGLE_FAN, 3},
        {"solid rect", [] { DrawPrimitives::drawSolidRect(Vec2(0, 0), Vec2(4, 4), Color4F::RED); }, GL_TRIANGLE_FAN, 4},
        {"circle", [] { DrawPrimitives::drawCircle(Vec2(50, 50), 10, 0, 10, false); }, GL_LINE_STRIP, 11},
        {"circle to centre", [] { DrawPrimitives::drawCircle(Vec2(50, 50), 10, 0, 10, true); }, GL_LINE_STRIP, 12},
        {"solid circle", [] { DrawPrimitives::drawSolidCircle(Vec2(50, 50), 10, 0, 10); }, GL_TRIANGLE_FAN, 11},
        {"quad bezier", [] { DrawPrimitives::drawQuadBezier(Vec2(0, 0), Vec2(50, 100), Vec2(100, 0), 4); }, GL_LINE_STRIP, 5},
        {"cubic bezier", [] { DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(30, 90), Vec2(70, 90), Vec2(100, 0), 8); }, GL_LINE_STRIP, 9},
        {"cardinal spline", [&] { DrawPrimitives::drawCardinalSpline(spline, 0.2f, 6); }, GL_LINE_STRIP, 7},
        {"catmull-rom", [&] { DrawPrimitives::drawCatmullRom(spline, 12); }, GL_LINE_STRIP, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draws.clear();
        const ssize_t b0 = batches();
        const ssize_t v0 = vertices();
        c.call();
        // This has to be an ASSERT, since the lines below index draws[0].
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].mode, c.mode);
        EXPECT_EQ(draws[0].vertices.size(), c.vertexCount);
        EXPECT_EQ(batches() - b0, 1);
        EXPECT_EQ(vertices() - v0, ssize_t(c.vertexCount));
    }
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawPrimitivesTest, ARectangleIsFourLines)
{
    // Unlike the other shapes, the outline goes out as four separate GL_LINES draws of 2 vertices,
    // hence 4 batches and 8 vertices. The sides run counter-clockwise from the first corner, each
    // starting where the last one ended.
    DrawPrimitives::drawRect(Vec2(1, 2), Vec2(5, 7));
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(batches(), 4);
    EXPECT_EQ(vertices(), 8);
    const Vec2 expected[4][2] = {{{1, 2}, {5, 2}}, {{5, 2}, {5, 7}}, {{5, 7}, {1, 7}}, {{1, 7}, {1, 2}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[i].mode, GLenum(GL_LINES));
        EXPECT_TRUE(draws[i].vertices[0].equals(expected[i][0])) << i;
        EXPECT_TRUE(draws[i].vertices[1].equals(expected[i][1])) << i;
    }
}

TEST_F(DrawPrimitivesTest, CurveVerticesFollowTheirFormulas)
{
    // Circle: vertex i at angle + 2 pi i / segments, scaled per axis; the
    // centre last when the line to it is drawn.
    DrawPrimitives::drawCircle(Vec2(100, 50), 10, 0.5f, 10, true, 2.0f, 0.5f);
    ASSERT_EQ(draws.size(), 1u);
    // Later draws append to draws and may move its elements, so this reference, like those below,
    // is only valid until the next drawing call.
    const std::vector<Vec2>& circle = draws[0].vertices;
    const float coef = 6.2831855f / 10;
    // The loop includes i = 10, a full turn that lands back on the start. The scales turn the
    // radius of 10 into 20 across and 5 up.
    for (unsigned i = 0; i <= 10; ++i) {
        EXPECT_FLOAT_EQ(circle[i].x, 100 + 2.0f * 10 * cosf(0.5f + coef * float(i)));
        EXPECT_FLOAT_EQ(circle[i].y, 50 + 0.5f * 10 * sinf(0.5f + coef * float(i)));
    }
    EXPECT_TRUE(circle[11].equals(Vec2(100, 50)));

    // Solid circle: the fan starts on the circumference.
    DrawPrimitives::drawSolidCircle(Vec2(100, 50), 10, 0, 8);
    EXPECT_FLOAT_EQ(draws[1].vertices[0].x, 110);
    EXPECT_FLOAT_EQ(draws[1].vertices[0].y, 50);

    // Quadratic Bezier: the middle vertex at t = 0.5, the last the destination itself.
    const Vec2 o(0, 0), c(50, 100), d(100, 0.3f);
    DrawPrimitives::drawQuadBezier(o, c, d, 4);
    const std::vector<Vec2>& quad = draws[2].vertices;
    EXPECT_NEAR(quad[2].x, 50, 1e-4);
    // The weights at t = 0.5 are 0.25, 0.5 and 0.25, giving 0 + 50 + 0.075 = 50.075.
    EXPECT_NEAR(quad[2].y, 0.25f * 0 + 0.5f * 100 + 0.25f * 0.3f, 1e-4);
    // The comparison is exact on purpose: an end point computed from the formula could differ from
    // 0.3f by rounding.
    EXPECT_EQ(quad[4].x, d.x);
    EXPECT_EQ(quad[4].y, d.y);

    // Cubic Bezier: symmetric controls put t = 0.5 at x 50, y 0.75 x 90.
    DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(30, 90), Vec2(70, 90), Vec2(100, 0), 2);
    const std::vector<Vec2>& cubic = draws[3].vertices;
    // Two segments put vertex 1 at t = 0.5: 11.25 + 26.25 + 12.5 = 50 across, and 67.5 up.
    EXPECT_NEAR(cubic[1].x, 0.375f * 30 + 0.375f * 70 + 0.125f * 100, 1e-4);
    EXPECT_NEAR(cubic[1].y, 0.75f * 90, 1e-4);
    EXPECT_TRUE(cubic[2].equals(Vec2(100, 0)));

    // Cardinal spline: starts on the first control point, ends on the last,
    // and passes through the middle one at dt = 1/3.
    const std::vector<Vec2> points = {{0, 0}, {100, 50}, {200, 0}};
    DrawPrimitives::drawCardinalSpline(points, 0.3f, 3);
    const std::vector<Vec2>& spline = draws[4].vertices;
    ASSERT_EQ(spline.size(), 4u);
    EXPECT_TRUE(spline[0].equals(Vec2(0, 0)));
    EXPECT_NEAR(spline[1].x, 100, 1e-3);
    EXPECT_NEAR(spline[1].y, 50, 1e-3);
    EXPECT_TRUE(spline[3].equals(Vec2(200, 0)));
}

// A point list read through the accessors the actions' point arrays offer.
struct ClampedPoints {
    std::vector<Vec2> points;
    int count() const { return int(points.size()); }
    // Indices past either end give the nearest end point: with one point, -1, 0 and 3 all return
    // it. The list must not be empty, as the upper bound would then be -1.
    Vec2 getControlPointAtIndex(int i) const { return points[size_t(std::clamp(i, 0, count() - 1))]; }
};

TEST_F(DrawPrimitivesTest, NothingToDrawDrawsNothing)
{
    ClampedPoints empty;
    DrawPrimitives::drawCatmullRom(&empty, 10);
    DrawPrimitives::drawCardinalSpline(std::vector<Vec2>{}, 0.5f, 10);
    DrawPrimitives::drawCircle(Vec2(1, 1), 5, 0, 0, true);
    DrawPrimitives::drawSolidCircle(Vec2(1, 1), 5, 0, 0);
    DrawPrimitives::drawQuadBezier(Vec2(), Vec2(), Vec2(), 0);
    DrawPrimitives::drawCubicBezier(Vec2(), Vec2(), Vec2(), Vec2(), 0);
    // The count is positive here, so the null pointer alone has to stop the call.
    DrawPrimitives::drawPoly(nullptr, 3, true);
    DrawPrimitives::drawPoints(nullptr, 2);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(batches(), 0);

    // With a single point, every neighbour the spline asks for clamps to that point, so the curve
    // collapses onto it.
    ClampedPoints one{{{7, 8}}};
    DrawPrimitives::drawCatmullRom(&one, 2);
    ASSERT_EQ(draws.size(), 1u);
    for (const Vec2& v : draws[0].vertices) {
        EXPECT_TRUE(v.equals(Vec2(7, 8)));
    }
}

TEST_F(DrawPrimitivesTest, ColourAndPointSizeState)
{
    DrawPrimitives::drawColor4B(255, 0, 0, 128);
    EXPECT_FLOAT_EQ(DrawPrimitives::getColor().r, 1.0f);
    EXPECT_FLOAT_EQ(DrawPrimitives::getColor().g, 0.0f);
    // 128 / 255 is about 0.50196.
    EXPECT_NEAR(DrawPrimitives::getColor().a, 0.50196f, 1e-5);

    // A solid polygon leaves the current colour as it was.
    const Vec2 tri[3] = {{0, 0}, {1, 0}, {0, 1}};
    DrawPrimitives::drawSolidPoly(tri, 3, Color4F::GREEN);
    // Had the polygon's green replaced the current colour, alpha and green would both read 1 here.
    EXPECT_NEAR(DrawPrimitives::getColor().a, 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(DrawPrimitives::getColor().g, 0.0f);

    DrawPrimitives::setPointSize(2);
    EXPECT_EQ(DrawPrimitives::getPointSize(), 2.0f);
    // The scale factor is applied when the size is set, and the getter returns the scaled value: 2
    // x 2 = 4.
    space->loop.contentScaleFactor = 2.0f;
    DrawPrimitives::setPointSize(2);
    EXPECT_EQ(DrawPrimitives::getPointSize(), 4.0f);
}

TEST_F(DrawPrimitivesTest, FreeLetsTheProgramGoAndTheNextCallTakesItAgain)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(program, nullptr);
    // The cache already has the program at this point, so the count is a baseline and any change
    // comes from DrawPrimitives. The first draw after a free takes one reference.
    const unsigned held = program->getReferenceCount();
    DrawPrimitives::drawLine(Vec2(0, 0), Vec2(1, 1));
    EXPECT_EQ(program->getReferenceCount(), held + 1);
    DrawPrimitives::free();
    EXPECT_EQ(program->getReferenceCount(), held);
    DrawPrimitives::drawLine(Vec2(0, 0), Vec2(1, 1));
    EXPECT_EQ(program->getReferenceCount(), held + 1);
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(DrawPrimitivesTest, ShapesArePaintedWhereTheyAreDrawn)
{
    const test::RGBA black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, white{255, 255, 255, 255},
        blue{0, 0, 255, 255};
    DrawPrimitives::drawSolidRect(Vec2(10, 10), Vec2(60, 40), Color4F::GREEN);
    DrawPrimitives::drawColor4F(1, 0, 0, 1);
    DrawPrimitives::drawSolidCircle(Vec2(150, 150), 30, 0, 32);
    DrawPrimitives::drawColor4F(1, 1, 1, 1);
    // The half puts the line through the centres of pixel row 100, so it fills that row and leaves
    // row 99 black.
    DrawPrimitives::drawLine(Vec2(20, 100.5f), Vec2(120, 100.5f));
    DrawPrimitives::setPointSize(5);
    DrawPrimitives::drawPoint(Vec2(220.5f, 30.5f));
    DrawPrimitives::drawColor4F(0, 0, 1, 1);
    DrawPrimitives::drawQuadBezier(Vec2(10, 220.5f), Vec2(60, 220.5f), Vec2(110, 220.5f), 8);

    // The checked area stays 2 pixels inside each edge, so it does not depend on how edges are
    // rasterised.
    EXPECT_TRUE(ctx().regionIs(12, 12, 46, 26, green));
    EXPECT_TRUE(ctx().regionIs(140, 140, 20, 20, red));  // inside the circle
    // The nearest corner is 25 across and 25 up from the centre, about 35.4 away and so beyond the
    // radius of 30.
    EXPECT_TRUE(ctx().regionIs(150 + 25, 150 + 25, 4, 4, black));  // outside it, within its box
    EXPECT_TRUE(ctx().regionIs(25, 100, 90, 1, white));
    EXPECT_TRUE(ctx().regionIs(25, 99, 90, 1, black));
    // The point covers about 218 to 223 across and 28 to 33 up; the middle 3 x 3 pixels are
    // checked.
    EXPECT_TRUE(ctx().regionIs(219, 29, 3, 3, white));  // a 5-pixel point
    EXPECT_TRUE(ctx().regionIs(212, 22, 3, 3, black));
    // The three control points share one height, so the curve is a flat line in row 220.
    EXPECT_TRUE(ctx().regionIs(15, 220, 90, 1, blue));
    // This patch lies just below the white line, between the rectangle and the circle, and would
    // show stray drawing.
    EXPECT_TRUE(ctx().regionIs(70, 60, 40, 20, black));
}

} // namespace
