// The GL module from Lua on the headless view: GL nodes whose draw handlers
// draw with gl and kt.DrawPrimitives, read back as pixels; the handler's
// arguments and life; the engine's state after a handler or a gl call (the
// drawing target, a program's uniform values); the gl entries' results and
// their refusals (offsets without a buffer, draws from stale client arrays,
// counts beyond their tables); and the drawing functions' arguments.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/scene/GLNode.h"
#include "kite/scene/Node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::test;

namespace {

// Each test runs Lua chunks that build GL nodes under a shared root or call gl entries directly,
// and a draw handler runs when the next frame renders that root. Handlers hand their results out
// through Lua globals, which the C++ side reads back as text, while drawn output is checked as
// pixels and GL state through direct driver queries. The GL context, the engine's state cache and
// the model-view stack are shared by scripts and engine, so much of the checking is about one side
// changing state that the other relies on.
constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kGreen{0, 255, 0, 255};
constexpr RGBA kBlue{0, 0, 255, 255};
constexpr RGBA kNone{0, 0, 0, 0};

// A GL node, then a white sprite drawn after it over the middle of the view.
const char* kNodeThenSprite = R"(
        n = kt.GLNode:create()
        n:setLocalZOrder(1)
        root:addChild(n)
        s = kt.Sprite:create('white.png')
        s:setPosition(64, 64)
        s:setScale(4)
        s:setLocalZOrder(2)
        root:addChild(s)
)";

// A program drawing a_position in red, with uniforms of several kinds (the
// float array first, so later uniforms' locations differ from their indices).
const char* kProgramScript = R"(
    local function shader(kind, source)
        local s = gl._createShader(kind)
        gl._shaderSource(s, source)
        gl._compileShader(s)
        assert(gl._getShaderParameter(s, 0x8B81) == 1, gl._getShaderInfoLog(s))
        return s
    end
    prog = gl._createProgram()
    gl._attachShader(prog, shader(0x8B31, [[
        attribute vec4 a_position;
        uniform float arr[4];
        uniform ivec3 iv;
        uniform vec2 v2;
        uniform mat4 m4;
        void main() {
            gl_Position = m4 * a_position + vec4(arr[0] + arr[3] + float(iv.x + iv.y + iv.z) + v2.x + v2.y);
        }
    ]]))
    gl._attachShader(prog, shader(0x8B30, [[
        precision mediump float;
        uniform sampler2D tex;
        void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) + texture2D(tex, vec2(0.0)) * 0.0; }
    ]]))
    gl._bindAttribLocation(prog, 0, "a_position")
    gl._linkProgram(prog)
    assert(gl._getProgramParameter(prog, 0x8B82) == 1, gl._getProgramInfoLog(prog))
)";

// The root node is held twice, as the Lua global root and as a retained C++ pointer, so a test can
// clear the autorelease pool or collect Lua garbage without losing the tree it draws.
class GLScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        // The base set-up is wrapped because a fatal assertion inside a called function returns
        // from that function only; the macro makes this method stop as well. The image is written
        // before the scripts start, so a chunk can load white.png at once.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 16, 16, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        startScripts();
        run("root = kt.Node:create()");
        root = global<Node>("root");
        ASSERT_NE(root, nullptr);
        // Paired with the release in TearDown. Several tests drain the autorelease pool, and this
        // reference keeps the node alive across that.
        root->retain();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, and then root
        // may still be null.
        if (root != nullptr) {
            root->release();
        }
        // Tests may end with attribute arrays enabled and buffers bound. With an array buffer
        // still bound, GL would read a later client-side vertex pointer as an offset into that
        // buffer, so all of it is undone before the base class tears down.
        GL::enableVertexAttribs(0);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ScriptSceneGLTest::TearDown();
    }

    void frame() { drawFrame(root); }
    RGBA at(int x, int y) { return ctx().pixelAt(x, y); }
    // Allows a difference of up to 2 in each channel, alpha included, to absorb rounding: 253
    // matches 255, 252 does not.
    static bool near(RGBA a, RGBA b) { return std::abs(a.r - b.r) < 3 && std::abs(a.g - b.g) < 3 && std::abs(a.b - b.b) < 3 && std::abs(a.a - b.a) < 3; }
    // The error text of a chunk ("" when it ran).
    std::string errorOf(const std::string& code) { return luahosttest::run(L, code); }

    Node* root = nullptr;
};

TEST_F(GLScriptTest, DrawHandlerDrawsWithGlAndDrawPrimitives)
{
    // The order inside the handler matters: the scissor test is switched off again before the
    // shapes are drawn, because they lie outside the 32 x 32 box and would be clipped away. The
    // parameters are copied to the globals matrix and flag, since locals would be gone when the
    // C++ side looks.
    run(R"(
        n = kt.GLNode:create()
        n:setPosition(10, 20)
        root:addChild(n)
        calls = 0
        n:registerScriptDrawHandler(function(m, updated)
            calls = calls + 1
            matrix, flag = m, updated
            gl.enable(0x0C11)                 -- scissor test
            gl.scissor(0, 0, 32, 32)
            gl.clearColor(0, 0, 1, 1)
            gl.clear(0x4000)
            gl.disable(0x0C11)
            kt.DrawPrimitives.drawSolidRect({x = 100, y = 100}, {x = 140, y = 140}, {r = 0, g = 1, b = 0, a = 1})
            kt.DrawPrimitives.drawColor4B(255, 0, 0, 255)
            kt.DrawPrimitives.drawSolidPoly({{x = 200, y = 10}, {x = 240, y = 10}, {x = 240, y = 50}, {x = 200, y = 50}}, 4,
                                            {r = 1, g = 0, b = 0, a = 1})
        end)
    )");
    frame();
    EXPECT_TRUE(near(at(10, 10), kBlue));
    EXPECT_TRUE(near(at(40, 40), kNone)) << "the scissor bounded the clear";
    EXPECT_TRUE(near(at(120, 120), kGreen));
    EXPECT_TRUE(near(at(220, 30), kRed));
    EXPECT_EQ(eval("calls"), "1");
    // 16 numbers in the matrix's own (column) order, then the flag.
    EXPECT_EQ(eval("#matrix"), "16");
    // Lua counts from 1, so entries 13 and 14 are the x and y translation of a column-ordered
    // matrix, here the node's position (10, 20). Entries 1, 6 and 16 are on the diagonal and stay
    // 1 as nothing scales the node.
    EXPECT_EQ(eval("matrix[1] .. ',' .. matrix[6] .. ',' .. matrix[13] .. ',' .. matrix[14] .. ',' .. matrix[16]"),
              "1,1,10,20,1");
    // Only the type of the flag is pinned down, not its value.
    EXPECT_EQ(eval("type(flag)"), "boolean");
    frame();
    EXPECT_EQ(eval("calls"), "2") << "once per frame";
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(GLScriptTest, AnOlderScriptDrawsInTheNodesOwnSpace)
{
    // Loading the passed transform makes the node's origin the drawing origin, so the square from
    // (0, 0) to (20, 20) covers 100 to 120 on the view. The line's y of 30.5 lands on 130.5, the
    // centre of pixel row 130, which keeps its rasterization unambiguous.
    run(R"(
        local node = kt.GLNode:create()
        node:setPosition(KTPoint(100, 100))
        root:addChild(node)
        node:registerScriptDrawHandler(function(transform)
            kmGLPushMatrix()
            kmGLLoadMatrix(transform)
            kt.DrawPrimitives.drawColor4F(1, 0, 0, 1)
            kt.DrawPrimitives.drawSolidRect(KTPoint(0, 0), KTPoint(20, 20), {r = 1, g = 0, b = 0, a = 1})
            kt.DrawPrimitives.drawLine(KTPoint(0, 30.5), KTPoint(20, 30.5))
            kmGLPopMatrix()
        end)
    )");
    frame();
    EXPECT_TRUE(near(at(110, 110), kRed));
    EXPECT_TRUE(near(at(110, 130), kRed));
    // This pixel would be red if the square had been drawn in the root's space instead of the
    // node's.
    EXPECT_TRUE(near(at(10, 10), kNone));
    // The handler's push and pop balance, so only the bottom matrix is left.
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);
}

TEST_F(GLScriptTest, OnlyTheCurrentHandlerOfAVisibleNodeRuns)
{
    run(R"(
        n = kt.GLNode:create()
        root:addChild(n)
        first, second = 0, 0
        n:registerScriptDrawHandler(function() first = first + 1 end)
        n:registerScriptDrawHandler(function() second = second + 1 end)
    )");
    frame();
    EXPECT_EQ(eval("first .. ',' .. second"), "0,1") << "the second replaced the first";
    run("n:setVisible(false)");
    frame();
    EXPECT_EQ(eval("second"), "1") << "an invisible node is not drawn";
    // The node is shown again before its handler is removed, so the missing call in the next frame
    // can only come from the missing handler and not from invisibility.
    run("n:setVisible(true) n:unregisterScriptDrawHandler()");
    const ssize_t before = renderer->getDrawnBatches();
    frame();
    EXPECT_EQ(eval("first .. ',' .. second"), "0,1");
    // Without a handler the node adds no batch at all, rather than an empty one. The earlier count
    // only serves as the failure message.
    EXPECT_EQ(renderer->getDrawnBatches(), 0) << before;
    // A refused registration leaves no handler behind.
    EXPECT_NE(errorOf("n:registerScriptDrawHandler(nil)"), "");
    frame();
    EXPECT_EQ(eval("first .. ',' .. second"), "0,1");
    // A failing handler is logged and the frame goes on.
    run("n:registerScriptDrawHandler(function() error('broken handler') end)");
    frame();
    EXPECT_NE(takeLog().find("broken handler"), std::string::npos);
    // A second frame with the same failing handler must also run through; getting past this call
    // is the check.
    frame();
}

TEST_F(GLScriptTest, HandlersMayRemoveNodesWhileTheFrameRenders)
{
    // a removes itself and b, whose command is already queued behind a's;
    // the pool is drained first so that the parent holds the only references.
    run(R"(
        a = kt.GLNode:create() b = kt.GLNode:create()
        a:setLocalZOrder(1) b:setLocalZOrder(2)
        root:addChild(a) root:addChild(b)
        ran = ''
        a:registerScriptDrawHandler(function()
            ran = ran .. 'a'
            root:removeChild(b, true)
            root:removeChild(a, true)
            a, b = nil, nil
            collectgarbage()
        end)
        b:registerScriptDrawHandler(function() ran = ran .. 'b' end)
    )");
    // Without this the pool could still hold the nodes, and removing them inside the handler would
    // not bring their reference counts down to zero during the frame.
    PoolManager::getInstance()->getCurrentPool()->clear();
    frame();
    EXPECT_EQ(root->getChildrenCount(), 0);
    // Only the first letter is fixed. Whether b's already queued command still runs after b was
    // removed is left open, so both 'a' and 'ab' are accepted.
    EXPECT_EQ(eval("ran:sub(1, 1)"), "a");
    // Drops whatever the frame left in the pool, then draws again to show that nothing of the
    // removed nodes is still used by the renderer.
    PoolManager::getInstance()->getCurrentPool()->clear();
    frame();
    EXPECT_EQ(eval("#ran <= 2"), "true");
}

TEST_F(GLScriptTest, ANodeInTheSceneIsNeverHandedToTheCollector)
{
    // The script asks for ownership of a node that the scene also refers to, then drops its own
    // variable and forces a collection. The request has to answer false, otherwise the collector
    // would destroy a child that root still lists.
    run("n = kt.GLNode:create() root:addChild(n) taken = lbind.takeownership(n) n = nil collectgarbage()");
    EXPECT_EQ(eval("taken"), "false");
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(root->getChildrenCount(), 1);
    // The cast reads the object's runtime type, so it checks that the child is still a live GLNode
    // and not just that the list has an entry.
    EXPECT_NE(dynamic_cast<GLNode*>(root->getChildren().at(0)), nullptr);
    frame();
}

TEST_F(GLScriptTest, EngineDrawsCorrectlyAfterAHandlerChangedGLState)
{
    // The sprite draws after the GL node in the same frame; the handler
    // leaves another program current, texture unit 1 active, blending off and
    // an extra matrix on the model-view stack.
    run(kNodeThenSprite);
    frame();
    // A baseline: the sprite has to be white before any handler interferes, or the same check
    // after the next frame would prove nothing. The 16-pixel image scaled by 4 covers 32 to 96
    // around (64, 64).
    ASSERT_TRUE(near(at(64, 64), RGBA{255, 255, 255, 255}));
    const size_t depth = stack.getDepth(MatrixStackType::MODELVIEW);
    run(kProgramScript);
    // Each leftover would show in the sprite or in the checks below: prog paints red, the active
    // unit is no longer the first, and the loaded matrix shifts drawing by 500 to the right. The
    // push has no matching pop, so the engine has to cut the stack back itself.
    run(R"(
        n:registerScriptDrawHandler(function(m)
            gl._useProgram(prog)
            gl.activeTexture(0x84C1)
            gl._bindTexture(0x0DE1, 0)
            gl.disable(0x0BE2)
            kmGLPushMatrix()
            kmGLLoadMatrix(m)
            kmGLTranslatef(500, 0, 0)
        end)
    )");
    frame();
    EXPECT_TRUE(near(at(64, 64), RGBA{255, 255, 255, 255}));
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), depth);
    // Compares all 16 floats byte by byte. The depth alone would not reveal a bottom matrix that
    // had been overwritten.
    EXPECT_EQ(std::memcmp(stack.getMatrix(MatrixStackType::MODELVIEW).m, Mat4::IDENTITY.m, sizeof(Mat4::IDENTITY.m)), 0);
    GLint active = 0;
    // Asks the driver directly, because the engine's cache could report unit 0 while the context
    // is still on unit 1.
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
}

TEST_F(GLScriptTest, TheFrameGoesOnIntoTheTargetAHandlerChanged)
{
    // The handler binds a framebuffer of its own, shrinks the viewport and
    // scissors: the sprite after it still reaches the screen, whole.
    run(kNodeThenSprite);
    // If this state leaked, the sprite would go to the script's framebuffer, or be squeezed into 4
    // x 4 pixels and cut to a single one.
    run(R"(
        fb = gl._createFramebuffer(1)
        n:registerScriptDrawHandler(function()
            gl._bindFramebuffer(0x8D40, fb)
            gl.viewport(0, 0, 4, 4)
            gl.scissor(0, 0, 1, 1)
            gl.enable(0x0C11)
        end)
    )");
    // The binding is recorded before the frame instead of assuming 0, so the test also holds on a
    // view that renders into a framebuffer of its own.
    GLint framebuffer = -1;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    frame();
    // The region lies inside the sprite's 32 to 96 span, away from its edges, so it is pure white
    // only when the sprite is drawn whole.
    EXPECT_TRUE(ctx().regionIs(36, 36, 56, 56, RGBA{255, 255, 255, 255}));
    GLint now = -1;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &now);
    EXPECT_EQ(now, framebuffer);
    GLint viewport[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kSize);
    EXPECT_EQ(viewport[3], kSize);
    EXPECT_FALSE(gl.IsEnabled(GL_SCISSOR_TEST));
    // The handler goes first, because it names fb and would bind a deleted framebuffer in a later
    // frame.
    run("n:unregisterScriptDrawHandler() gl._deleteFramebuffer(fb)");
}

TEST_F(GLScriptTest, AUniformSetFromLuaIsNotSkippedByTheProgramLater)
{
    GLProgram* program = GLProgram::createWithByteArrays(
        "attribute vec4 a_position; uniform float u_k; void main() { gl_Position = a_position * u_k; }",
        "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(program, nullptr);
    program->retain();
    const GLint location = gl.GetUniformLocation(program->getProgram(), "u_k");
    ASSERT_GE(location, 0);
    // Reads the uniform from the driver, so it shows what the shader would get and not what the
    // engine remembers having sent.
    auto value = [&] {
        GLfloat v = 0;
        gl.GetUniformfv(program->getProgram(), location, &v);
        return v;
    };
    program->use();
    program->setUniformLocationWith1f(location, 0.5f);
    ASSERT_EQ(value(), 0.5f);

    // The program was made in C++, so its location and id are handed to the scripts as plain
    // integers in globals.
    lua_pushinteger(L, location);
    lua_setglobal(L, "loc");
    lua_pushinteger(L, program->getProgram());
    lua_setglobal(L, "p");
    // Changes the uniform behind the GLProgram's back. If the program still believed 0.5 was in
    // place, setting 0.5 again would be skipped as unchanged and the driver would stay at 0.25.
    run("gl._useProgram(p) gl.uniform1f(loc, 0.25)");
    ASSERT_EQ(value(), 0.25f);
    program->use();
    program->setUniformLocationWith1f(location, 0.5f);
    EXPECT_EQ(value(), 0.5f) << "the program sends the value again";
    // Setting the same value once more must leave it at 0.5, whether or not it is sent again.
    program->setUniformLocationWith1f(location, 0.5f);
    EXPECT_EQ(value(), 0.5f);
    // GL keeps a deleted program around while it is current, so it is unbound before this test's
    // reference is given up.
    GL::useProgram(0);
    program->release();
}

TEST_F(GLScriptTest, GlCallsOutsideHandlersAlsoResetTheStateCache)
{
    run(kProgramScript);
    const auto program = static_cast<GLuint>(std::stoul(eval("prog")));
    // Puts the program into the cache first. The script then makes 0 current, and the second
    // GL::useProgram has to reach the driver: a stale cache would see the same id, skip the call
    // and leave 0 current.
    GL::useProgram(program);
    run("gl._useProgram(0)");
    GL::useProgram(program);
    GLint current = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program);
    GL::useProgram(0);
}

TEST_F(GLScriptTest, ArgumentErrorsNameTheFunctionAndTheArgument)
{
    // The cases below use these globals: n, prog, and pts, which has exactly two points, so a
    // count of 3 is already beyond it.
    run("n = kt.GLNode:create() pts = {{x = 0, y = 0}, {x = 1, y = 1}}");
    run(kProgramScript);
    struct Case {
        const char* code;
        const char* message;
    };
    // Argument numbers count the object before a colon as the first, so the 1 in
    // kt.GLNode:create(1) is argument #2, while plain gl functions start at their first value. A
    // count beyond its table is charged to the count by glDrawElements, where 6 indices are asked
    // of 3, but to the table by the point functions.
    const Case cases[] = {
        {"kt.GLNode:create(1)", "error in function 'create'.\n     argument #2"},
        {"n:setShaderProgram(n)", "error in function 'setShaderProgram'.\n     argument #2"},
        {"n:registerScriptDrawHandler(nil)", "error in function 'registerScriptDrawHandler'.\n     argument #2"},
        {"n:registerScriptDrawHandler(3)", "error in function 'registerScriptDrawHandler'."},
        {"n:unregisterScriptDrawHandler(1)", "error in function 'unregisterScriptDrawHandler'."},
        {"kt.GLNode.setShaderProgram(kt.Node:create(), nil)", "error in function 'setShaderProgram'.\n     argument #1"},
        {"gl.blendColor(1, 1, 'x', 1)", "error in function 'glBlendColor'.\n     argument #3"},
        {"gl.activeTexture()", "error in function 'glActiveTexture'.\n     argument #1"},
        {"gl._deleteBuffer(1, 2)", "error in function 'glDeleteBuffers'.\n     argument #2"},
        {"gl._createFramebuffer()", "error in function 'glGenFramebuffers'."},
        {"gl._createBuffer(1)", "error in function 'glGenBuffers'."},
        {"gl.uniformMatrix3fv(0, true, 9, {})", "error in function 'glUniformMatrix3fv'.\n     argument #2"},
        {"gl.uniformMatrix4fv(0, 0, 16, {})", "error in function 'glUniformMatrix4fv'.\n     argument #2"},
        {"gl._getUniform(prog, gl._getUniformLocation(prog, 'tex'))", "error in function 'glGetUniformfv'.\n     argument #2"},
        {"gl._getUniform(prog, 999)", "error in function 'glGetUniformfv'.\n     argument #2"},
        {"gl.bufferData(0x8892, -1, {}, 0x88E4)", "error in function 'glBufferData'.\n     argument #2"},
        {"gl.readPixels(0, 0, 1, 1, 0x1908, 0x1401, 1e12)", "error in function 'glReadPixels'.\n     argument #7"},
        {"gl.glEnableVertexAttribs('x')", "error in function 'glEnableVertexAttribs'."},
        // No buffer bound: the offset would be read as a client address.
        {"gl._bindBuffer(0x8892, 0) gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0)",
         "error in function 'glVertexAttribPointer'.\n     argument #6"},
        {"gl._bindBuffer(0x8893, 0) gl.drawElements(4, 3, 0x1403, 0)", "error in function 'glDrawElements'.\n     argument #4"},
        {"gl.drawElements(4, 6, 0x1401, 3, {0, 1, 2})", "error in function 'glDrawElements'.\n     argument #2"},
        {"gl.drawElements(4, 3, 0x1401, 3)", "error in function 'glDrawElements'.\n     argument #5"},
        {"kt.DrawPrimitives.drawPoly(pts, 3, true)", "error in function 'ktDrawPoly'.\n     argument #1"},
        {"kt.DrawPrimitives.drawPoints(pts, 4294967295)", "error in function 'drawPoints'.\n     argument #1"},
        {"kt.DrawPrimitives.drawLine({}, {}, 1)", "error in function 'drawLine'.\n     argument #3"},
        {"kt.DrawPrimitives.drawCircle({}, 1, 0, 8)", "error in function 'drawCircle'.\n     argument #5"},
        {"kt.DrawPrimitives.drawColor4F(1, 1, 1)", "error in function 'drawColor4F'.\n     argument #4"},
    };
    for (const Case& c : cases) {
        // The message is matched as a part of the error text, which may carry more around it. On a
        // failure the chunk runs a second time to print its error.
        EXPECT_NE(errorOf(c.code).find(c.message), std::string::npos) << c.code << "\n" << errorOf(c.code);
    }
    // 0x1406 is GL_FLOAT, which GL does not accept for indices. Unlike the cases above, this
    // raises no Lua error, so a script goes on after it.
    EXPECT_EQ(errorOf("gl.drawElements(4, 3, 0x1406, 3)"), "") << "an unknown index type draws nothing";
}

TEST_F(GLScriptTest, TheTableHasItsEntriesAndPassesValuesUnchanged)
{
    // Fixes the exact number of entries in gl, so adding or removing one has to be matched here.
    EXPECT_EQ(eval("(function() local n = 0 for _, v in pairs(gl) do n = n + 1 end return n end)()"), "128");
    EXPECT_EQ(eval("type(kt.DrawPrimitives.drawCardinalSpline)"), "function");

    // Exact comparison works here because converting the Lua number 0.2 to a float gives the same
    // value as the literal 0.2f.
    run("gl.clearColor(0.2, 0.4, 0.6, 1)");
    GLfloat clear[4] = {};
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.2f);
    EXPECT_EQ(clear[2], 0.6f);
    run("gl.vertexAttrib2f(3, 0.25, 0.75)");
    GLfloat attrib[4] = {};
    gl.GetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[0], 0.25f);
    EXPECT_EQ(attrib[1], 0.75f);
    run("gl.vertexAttrib4fv(3, 1, {0.5})");  // the missing three are zeros, not memory past the table
    gl.GetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[0], 0.5f);
    // The previous call set only two components, for which GL fills in w as 1. Reading 0 here
    // therefore shows that the fourth component was written from the short table and not left
    // over.
    EXPECT_EQ(attrib[3], 0.0f);

    run(kProgramScript);
    // The array forms take a location, a count of vectors, the number of values and the table. The
    // matrix gets three numbers out of 16, so the remaining 13 have to arrive as zeros.
    run(R"(
        gl._useProgram(prog)
        local function at(name) return gl._getUniformLocation(prog, name) end
        gl.uniform1f(at('arr[3]'), 0.5)
        gl.uniform3iv(at('iv'), 1, 3, {1, 2, 3})
        gl.uniform2fv(at('v2'), 1, 2, {0.5, 0.25})
        gl.uniformMatrix4fv(at('m4'), false, 3, {2, 0, 0})
        arr3, iv, v2, m4 = gl._getUniform(prog, at('arr[3]')), gl._getUniform(prog, at('iv')),
                           gl._getUniform(prog, at('v2')), gl._getUniform(prog, at('m4'))
    )");
    // The length of each returned table follows the uniform's type: 1 for a single array element,
    // 3 for ivec3, 2 for vec2 and 16 for mat4.
    EXPECT_EQ(eval("#arr3 .. ':' .. arr3[1]"), "1:0.5");
    EXPECT_EQ(eval("#iv .. ':' .. table.concat(iv, ',')"), "3:1,2,3");
    EXPECT_EQ(eval("#v2 .. ':' .. table.concat(v2, ',')"), "2:0.5,0.25");
    EXPECT_EQ(eval("#m4 .. ':' .. m4[1] .. ',' .. m4[16]"), "16:2,0");
    EXPECT_EQ(eval("select('#', gl._getActiveUniform(prog, 0))"), "3");
    EXPECT_EQ(eval("#gl._getAttachedShaders(prog)"), "2");
    EXPECT_EQ(eval("gl._getAttribLocation(prog, 'a_position')"), "0");
    // A name that the program lacks gives -1, as in GL itself, and not an error.
    EXPECT_EQ(eval("gl._getAttribLocation(prog, 'missing')"), "-1");
    EXPECT_EQ(eval("gl.isProgram(prog)"), "true");
    run("gl._useProgram(0)");

    // GL treats a generated name as a framebuffer only once it has been bound, so isFramebuffer
    // needs the bind before it.
    run("fb = gl._createFramebuffer(0) gl._bindFramebuffer(0x8D40, fb)");
    EXPECT_EQ(eval("gl.isFramebuffer(fb)"), "true");
    run("gl._bindFramebuffer(0x8D40, 0) gl._deleteFramebuffer(fb)");
    EXPECT_EQ(eval("gl.isFramebuffer(fb)"), "false");

    // A short count reads that many bytes; an eighth argument is ignored.
    run("gl.clearColor(0, 1, 0, 1) gl.clear(0x4000) px = gl.readPixels(5, 5, 2, 2, 0x1908, 0x1401, 3, 'extra')");
    // A 2 x 2 block of RGBA bytes has 16 values, but only the 3 asked for come back: the red,
    // green and blue of the first green pixel.
    EXPECT_EQ(eval("#px .. ':' .. table.concat(px, ',')"), "3:0,255,0");
    EXPECT_EQ(eval("#gl._texSubImage2D(0x0DE1, 0, 0, 0, 1, 1, 0x1908, 0x1401, 4)"), "4");
}

TEST_F(GLScriptTest, SupportedExtensionsSplitAtBlanksAndCommas)
{
    // The entry in the function table is swapped for a stand-alone function and put back at the
    // end. The checks between use EXPECT, so a failure does not return early and leave the
    // replacement installed for other tests.
    auto* original = gl.GetString;
    // Static because a lambda that is stored as a plain function pointer cannot capture a local
    // variable.
    static const char* text = nullptr;
    gl.GetString = [](GLenum) { return reinterpret_cast<const GLubyte*>(text); };
    // The value with a trailing blank checks that the separator at the end adds no empty third
    // name.
    for (const char* value : {"GL_A GL_B", "GL_A GL_B ", "GL_A,GL_B"}) {
        text = value;
        EXPECT_EQ(eval("table.concat(gl.getSupportedExtensions(), '|')"), "GL_A|GL_B") << value;
    }
    // A null string from the driver has to give an empty table instead of being read.
    text = nullptr;
    EXPECT_EQ(eval("#gl.getSupportedExtensions()"), "0");
    gl.GetString = original;
}

TEST_F(GLScriptTest, DrawsFromBuffersAndRefusesStaleClientArrays)
{
    run(kProgramScript);
    // A triangle over the lower-left half of the view, in clip space, and an
    // index buffer whose three 32-bit indices are the bits of these floats.
    run(R"(
        gl._useProgram(prog)
        gl.uniformMatrix4fv(gl._getUniformLocation(prog, 'm4'), false, 16, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1})
        vb = gl._createBuffer()
        gl._bindBuffer(0x8892, vb)
        gl.bufferData(0x8892, 6, {-1, -1, 1, -1, -1, 1}, 0x88E4)
        gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0)
        gl.enableVertexAttribArray(0)
        gl.drawElements(4, 3, 0x1401, 3, {0, 1, 2})
    )");
    // The vertices (-1, -1), (1, -1) and (-1, 1) cover the half below the diagonal, so (20, 20) is
    // inside and (240, 240) outside. The shader's other uniforms are zero after linking, so they
    // add no offset to the positions.
    EXPECT_TRUE(near(at(20, 20), kRed));
    EXPECT_TRUE(near(at(240, 240), kNone));
    // Removes the first triangle, so red at the same pixel can only come from the next draw.
    clear();
    // bufferData stores floats, so integer indices are written as the floats with the same bits:
    // the smallest denormal, about 1.4e-45, has bit pattern 1 and twice that has pattern 2. Read
    // as 32-bit unsigned indices, the buffer holds 0, 1, 2.
    run(R"(
        ib = gl._createBuffer()
        gl._bindBuffer(0x8893, ib)
        gl.bufferData(0x8893, 3, {0, 1.401298464324817e-45, 2.802596928649634e-45}, 0x88E4)
        gl.drawElements(4, 3, 0x1405, 0)
        gl._bindBuffer(0x8893, 0)
    )");
    EXPECT_TRUE(near(at(20, 20), kRed)) << "from the bound element array buffer";
    // Offset 2 counts floats: the second vertex moves to the top-right corner.
    clear();
    // Two floats in is byte 8, where the second vertex starts. Moving it from (1, -1) to (1, 1)
    // turns the triangle into the half above the other diagonal, so (128, 250) is covered and
    // (250, 128) is not.
    run("gl.bufferSubData(0x8892, 2, 2, {1, 1}) gl.drawArrays(4, 0, 3)");
    EXPECT_TRUE(near(at(128, 250), kRed));
    EXPECT_TRUE(near(at(250, 128), kNone));

    // The drawing functions leave attribute 0 on a client array of their own.
    run("kt.DrawPrimitives.drawLine({x = 0, y = 0}, {x = 10, y = 10})");
    // After drawLine, attribute 0 points at memory that belonged to that call. The script's draw
    // is refused, because GL would read three vertices from that array.
    EXPECT_NE(errorOf("gl._useProgram(prog) gl.drawArrays(4, 0, 3)").find("error in function 'glDrawArrays'."),
              std::string::npos);
    // Binding a buffer and setting the pointer anew replaces the client array, and the same draw
    // is accepted again.
    run("gl._bindBuffer(0x8892, vb) gl.vertexAttribPointer(0, 2, 0x1406, false, 0, 0) gl.drawArrays(4, 0, 3)");
    run("gl._bindBuffer(0x8892, 0) gl._deleteBuffer(vb) gl._deleteBuffer(ib) gl._useProgram(0)");
}

TEST_F(GLScriptTest, DrawPrimitivesTakeWhatScriptsGive)
{
    // With a point size of 1 and coordinates ending in .5, each point fills exactly the pixel it
    // is centred in, so a neighbouring pixel cannot be coloured by accident.
    run("P = kt.DrawPrimitives P.setPointSize(1) P.drawColor4B(255, 0, 0, 255)");
    // Two points of five; an empty count draws nothing.
    run("P.drawPoints({{x = 10.5, y = 10.5}, {x = 20.5, y = 10.5}, {x = 30.5, y = 10.5}, {}, {}}, 2)");
    run("P.drawPoints({{x = 40.5, y = 10.5}}, 0)");
    EXPECT_TRUE(near(at(10, 10), kRed));
    EXPECT_TRUE(near(at(20, 10), kRed));
    EXPECT_TRUE(near(at(30, 10), kNone));
    EXPECT_TRUE(near(at(40, 10), kNone));
    // A point without y is at y = 0.
    run("P.drawSolidRect({x = 60}, {x = 70, y = 10}, {r = 1, g = 0, b = 0, a = 1})");
    EXPECT_TRUE(near(at(65, 5), kRed));

    // The circle's scales: 1 by default, the last arguments otherwise.
    run("P.drawColor4F(0, 0, 1, 1) P.drawSolidCircle({x = 128, y = 128}, 20, 0, 64)");
    // With the default scales the radius is 20 both ways: y 145 is 17 from the centre and inside,
    // y 160 is 32 away and outside.
    EXPECT_TRUE(near(at(128, 145), kBlue));
    EXPECT_TRUE(near(at(128, 160), kNone));
    // The y scale of 2 stretches the vertical radius to 40, which takes in y 160, while the
    // horizontal one stays 20 and leaves x 160 out. Swapped scales would reverse both results.
    run("P.drawSolidCircle({x = 128, y = 128}, 20, 0, 64, 1, 2)");
    EXPECT_TRUE(near(at(128, 160), kBlue));
    EXPECT_TRUE(near(at(160, 128), kNone));

    // Colours: only the low byte of each integer counts; floats are kept.
    run("P.drawColor4B(255, 0, 0, 256)");
    // 256 has a low byte of 0, so alpha becomes 0 and is not clamped to 255; 255 becomes 1.
    Color4F c = DrawPrimitives::getColor();
    EXPECT_TRUE(c.r == 1 && c.g == 0 && c.b == 0 && c.a == 0) << c.r << c.g << c.b << c.a;
    run("P.drawColor4F(0.5, 0.25, 1, 1)");
    c = DrawPrimitives::getColor();
    EXPECT_TRUE(c.r == 0.5f && c.g == 0.25f && c.b == 1 && c.a == 1);

    // Empty splines draw nothing; segment counts are capped.
    renderer->render();  // resets the figures
    run("P.drawCatmullRom({}, 10) P.drawCardinalSpline({}, 0.5, 10)");
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
    // Both shapes are still drawn, one batch each, but their huge segment counts are cut down. The
    // limit checked below is 8195 vertices: 4096 for each shape and three more for closing points
    // and the line to the centre.
    run("P.drawCircle({x = 0, y = 0}, 5, 0, 4000000000, true) P.drawCubicBezier({}, {}, {}, {}, 1e12)");
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_LE(renderer->getDrawnVertices(), 2 * 4096 + 3);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(GLScriptTest, PopMatrixKeepsTheBottomOfTheStack)
{
    // The push copies the bottom matrix, so the translation changes only the copy on top and the
    // depth is 2. Its x lands in m[12], the first entry of the fourth column.
    run("kmGLPushMatrix() kmGLTranslatef(1, 2, 3)");
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 2u);
    EXPECT_EQ(stack.getMatrix(MatrixStackType::MODELVIEW).m[12], 1.0f);
    // One push stands against five pops: the first takes effect and the other four have to be
    // ignored, as the stack needs its bottom matrix.
    run("for i = 1, 5 do kmGLPopMatrix() end");
    EXPECT_EQ(stack.getDepth(MatrixStackType::MODELVIEW), 1u);
    EXPECT_TRUE(takeLog().empty()) << "no refused pop reached the stack";
    // A table of more than 16 numbers loads 16; a non-number loads nothing.
    run("kmGLLoadMatrix({2,0,0,0, 0,2,0,0, 0,0,2,0, 7,8,9,1, 99, 98})");
    EXPECT_EQ(stack.getMatrix(MatrixStackType::MODELVIEW).m[12], 7.0f);
    EXPECT_NE(errorOf("kmGLLoadMatrix({1, 'a'})").find("error in function 'kmGLLoadMatrix'."), std::string::npos);
    // The refused table began with a valid 1, yet the 7 loaded before is still there, so the
    // matrix is not partly overwritten.
    EXPECT_EQ(stack.getMatrix(MatrixStackType::MODELVIEW).m[12], 7.0f);
    // The loads above went into the bottom matrix itself, which no pop would undo, so it is reset
    // by hand.
    stack.loadIdentityMatrix(MatrixStackType::MODELVIEW);
}

} // namespace
