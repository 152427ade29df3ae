// driver-floor: the least a program pays the GL driver to draw the frames of
// the client's measurement scenes. It links nothing of the engine: a
// surfaceless EGL context, a 1136 x 640 framebuffer object with an RGBA8
// colour and a DEPTH24_STENCIL8 render buffer, as the headless view makes;
// then, every frame, one clear (colour, depth and stencil on the first frame,
// colour alone after it, as the client's headless frames do), the quads written
// once into a buffer made at start (one upload: mapped, or glBufferSubData),
// one texture, premultiplied-alpha blending, the textured-and-coloured
// program, one glDrawElements per 10,922 quads, and the view's end of frame
// (a fence, glFlush, a wait for the frame before). Its CPU time per frame,
// taken like the client's (a long run less a short one), is what the driver
// costs a program that does nothing else.
//
//   driver-floor SCENE FRAMES [subdata|map] [trim] [shot=FILE.ppm]
//   driver-floor --bundle bench/scenes/SCENE ... --frames FRAMES [map] [trim]
//
// The second form takes the client's options (others are ignored), so that
// bench/scenes/measure.sh times it beside the client.
// SCENE: move2 / move32 (10,000 squares of 2 or 32 px on the scenes'
// grid, moving), chain2 (the same 2 px squares turning and fading as they
// move), particles (10,000 squares of 6 to 10 px over the screen, turning,
// coloured). `trim` keeps freed heap as the engine's renderer does; `shot`
// writes the last frame, to compare what is drawn with the client's.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1136;
constexpr int kHeight = 640;
constexpr int kQuads = 10000;
// A batch's vertices must be reachable by 16-bit indices: 10,922 quads have 43,688 vertices, below
// 65,536. The 10,000 quads of a frame fit in one batch.
constexpr int kBatch = 65536 / 6;

// 24 bytes with no padding: position at 0, colour at 12, texture coordinates at 16. The attribute
// pointers in main describe this layout to GL.
struct Vertex {
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};
// The index pattern in main counts on this corner order: tl is vertex 0 of the quad, bl 1, tr 2
// and br 3.
struct Quad {
    Vertex tl, bl, tr, br;
};

const char* const kVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform mat4 u_P;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = u_P * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const kFragment = R"(
precision lowp float;
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(u_texture, v_texCoord);
}
)";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "driver-floor: %s\n", what);
    std::exit(1);
}

GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        fail("shader compile");
    }
    return shader;
}

// A square of side `size` centred on (cx, cy), turned by `angle` radians.
void square(Quad& q, float cx, float cy, float size, float angle, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const float h = size / 2;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Turns the corner's offset about the centre, then moves it there; y points up. With size 2
    // and a quarter turn, tl's offset (-1, 1) becomes (-1, -1), where bl sat before: positive
    // angles turn anticlockwise.
    auto put = [&](Vertex& v, float dx, float dy, float u, float t) {
        v.x = cx + dx * c - dy * s;
        v.y = cy + dx * s + dy * c;
        v.z = 0;
        v.r = r;
        v.g = g;
        v.b = b;
        v.a = a;
        v.u = u;
        v.v = t;
    };
    put(q.tl, -h, h, 0, 0);
    put(q.bl, -h, -h, 0, 1);
    put(q.tr, h, h, 1, 0);
    put(q.br, h, -h, 1, 1);
}

} // namespace

// Setup, the frame loop and the teardown run in one go. Setup does not depend on the frame count,
// so it cancels out when a short run's time is taken from a long one's.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: driver-floor move2|move32|chain2|particles FRAMES [subdata|map] [trim] [shot=FILE]\n"
                             "       driver-floor --bundle DIR --frames N [...] (the client's options)\n");
        return 2;
    }
    std::string scene = argv[1];
    int frames = std::atoi(argv[2]);
    bool useMap = false;
    const char* shot = nullptr;
    const bool clientOptions = scene.rfind("--", 0) == 0;
    // In the client's form argv[1] is itself an option, so the scan starts there; otherwise 1 and
    // 2 are the scene and the count. Words that match no branch are passed over, "subdata" among
    // them, as it names the default.
    for (int i = clientOptions ? 1 : 3; i < argc; ++i) {
        if (clientOptions && std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc) {
            scene = argv[++i];
            // "bench/scenes/move2/" becomes "move2". Without a slash find_last_of gives npos,
            // which wraps to 0 when 1 is added, so the whole name is kept.
            while (!scene.empty() && scene.back() == '/') {
                scene.pop_back();
            }
            scene = scene.substr(scene.find_last_of('/') + 1);
        } else if (clientOptions && std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "map") == 0) {
            useMap = true;
        } else if (std::strcmp(argv[i], "trim") == 0) {
            // Blocks below 32 MB come from the heap rather than from their own mapping, and up to
            // 64 MB of free memory at its top is kept, so repeated large allocations need not go
            // back to the kernel.
            mallopt(M_MMAP_THRESHOLD, 32 << 20);
            mallopt(M_TRIM_THRESHOLD, 64 << 20);
        } else if (std::strncmp(argv[i], "shot=", 5) == 0) {
            shot = argv[i] + 5;
        }
    }
    int texSize = 2;
    if (scene == "move32") {
        texSize = 32;
    } else if (scene == "particles") {
        texSize = 8;
    } else if (scene != "move2" && scene != "chain2") {
        fail("unknown scene");
    }

    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay == nullptr) {
        fail("no eglGetPlatformDisplayEXT");
    }
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
        fail("no surfaceless display");
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        fail("no config");
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    // With no surface made current there is no default framebuffer to draw to, hence the
    // framebuffer object below.
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        fail("no context");
    }
    auto createSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    auto waitSync = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    auto destroySync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    auto mapBuffer = reinterpret_cast<PFNGLMAPBUFFEROESPROC>(eglGetProcAddress("glMapBufferOES"));
    auto unmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(eglGetProcAddress("glUnmapBufferOES"));
    if (createSync == nullptr || waitSync == nullptr || destroySync == nullptr) {
        fail("no fences");
    }
    if (useMap && (mapBuffer == nullptr || unmapBuffer == nullptr)) {
        fail("no glMapBufferOES");
    }

    GLuint fbo = 0;
    GLuint buffers[2] = {0, 0};
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, kWidth, kHeight);
    // OpenGL ES 2 has no combined attachment point, so the packed buffer is attached twice, for
    // depth and for stencil.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        fail("framebuffer incomplete");
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);

    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragment));
    // Locations take effect at the next link, so they are bound before it; the attribute pointers
    // below use the same 0, 1 and 2.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glBindAttribLocation(program, 2, "a_texCoord");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        fail("link");
    }
    glUseProgram(program);
    // Column-major: pixels with the origin at the bottom left go to -1..1. x = 568 gives 568 * 2 /
    // 1136 - 1 = 0, and y = 640 gives 1.
    const float ortho[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "u_P"), 1, GL_FALSE, ortho);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

    std::vector<uint8_t> pixels(static_cast<size_t>(4 * texSize * texSize));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 230;
        pixels[i + 1] = 180;
        pixels[i + 2] = 90;
        pixels[i + 3] = 255;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texSize, texSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);

    std::vector<GLushort> indices(6 * kBatch);
    for (int i = 0; i < kBatch; ++i) {
        const auto b = static_cast<GLushort>(4 * i);
        // Two anticlockwise triangles, tl bl tr and br tr bl, sharing the diagonal. Quad 2 gives
        // 8, 9, 10, 11, 10, 9; the largest index, 4 * 10,921 + 3 = 43,687, fits a GLushort.
        const GLushort quad[6] = {b, static_cast<GLushort>(b + 1), static_cast<GLushort>(b + 2),
                                  static_cast<GLushort>(b + 3), static_cast<GLushort>(b + 2),
                                  static_cast<GLushort>(b + 1)};
        std::memcpy(&indices[static_cast<size_t>(6 * i)], quad, sizeof(quad));
    }
    GLuint vbo[2] = {0, 0};
    glGenBuffers(2, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vbo[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vbo[0]);
    // Storage for 10,000 * 96 = 960,000 bytes is set aside once and rewritten every frame. Both
    // buffers stay bound from here on, which the mapping, the upload and the draw calls rely on.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuads * sizeof(Quad)), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The position has three floats for a vec4, so w is filled in as 1. The colour bytes are
    // normalised, 255 becoming 1.0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));

    // Particles: fixed random places, sizes and turns, drifting.
    std::vector<float> seed(static_cast<size_t>(4 * kQuads));
    // A fixed start makes every run draw the same particles. The product wraps modulo 2^32, and
    // the top 24 bits over 2^24 give a value from 0 up to but not including 1, which a float holds
    // exactly.
    uint32_t state = 12345;
    for (float& f : seed) {
        state = state * 1664525u + 1013904223u;
        f = static_cast<float>(state >> 8) / 16777216.0f;
    }

    std::vector<Quad> staging(kQuads);
    EGLSyncKHR previous = EGL_NO_SYNC_KHR;
    const bool particles = scene == "particles";
    const bool chain = scene == "chain2";
    for (int frame = 0; frame < frames; ++frame) {
        // Nothing later writes depth or stencil, as both tests are off, so clearing them once is
        // enough.
        glClear(frame == 0 ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);

        Quad* quads = staging.data();
        if (useMap) {
            quads = static_cast<Quad*>(mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
        }
        const float t = static_cast<float>(frame % 60) / 60.0f;
        // Rises from 0 to 1 and falls again over 60 frames, so the motion loops without a jump:
        // frame 15 gives 0.5, frame 30 gives 1, frame 45 gives 0.5.
        const float phase = t < 0.5f ? t * 2 : 2 - t * 2;
        for (int i = 0; i < kQuads; ++i) {
            const auto fi = static_cast<size_t>(i);
            if (particles) {
                // Each particle owns four numbers: x, y, size and starting turn. The size runs
                // from 6 up to 10, and the tint multiplies the texture, so red comes out as 230 *
                // 230 / 255, about 207.
                const float* s = &seed[4 * fi];
                square(quads[i], s[0] * kWidth + phase * 10, s[1] * kHeight + phase * 10, 6 + 4 * s[2],
                       s[3] * 6.28f + t, 230, 180, 90, 255);
            } else {
                // 100 columns 11 apart and 100 rows 6 apart: quad 250 is column 50, row 2,
                // starting at (555, 17). The last centre goes no further than (1106, 605), inside
                // the 1136 x 640 target.
                const float x = static_cast<float>((i % 100) * 11 + 5) + 12 * phase;
                const float y = static_cast<float>((i / 100) * 6 + 5) + 6 * phase;
                if (chain) {
                    // Fades from 255 to 40 and back. The same value in all four channels is white
                    // premultiplied by its alpha, as the blend function expects.
                    const auto a = static_cast<uint8_t>(255 - 215 * phase);
                    square(quads[i], x, y, 2, phase * 1.57f, a, a, a, a);
                } else {
                    square(quads[i], x, y, static_cast<float>(texSize), 0, 255, 255, 255, 255);
                }
            }
        }
        if (useMap) {
            // A mapped buffer can't be drawn from, so it is unmapped before the draw; `quads` is
            // stale after this.
            unmapBuffer(GL_ARRAY_BUFFER);
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kQuads * sizeof(Quad)), staging.data());
        }
        for (int first = 0; first < kQuads; first += kBatch) {
            const int n = std::min(kBatch, kQuads - first);
            if (first > 0) {
                // The index buffer addresses one batch: point the attributes at the next.
                const size_t base = static_cast<size_t>(first) * sizeof(Quad);
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(base));
                glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                      reinterpret_cast<void*>(base + offsetof(Vertex, r)));
                glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                      reinterpret_cast<void*>(base + offsetof(Vertex, u)));
            }
            glDrawElements(GL_TRIANGLES, 6 * n, GL_UNSIGNED_SHORT, nullptr);
        }

        // The fence marks the end of this frame's commands and the flush sends it off. Waiting on
        // the frame before, not this one, lets the CPU run one frame ahead and no further; frame 0
        // has nothing to wait for.
        EGLSyncKHR fence = createSync(display, EGL_SYNC_FENCE_KHR, nullptr);
        glFlush();
        if (previous != EGL_NO_SYNC_KHR) {
            waitSync(display, previous, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
            destroySync(display, previous);
        }
        previous = fence;
    }
    if (previous != EGL_NO_SYNC_KHR) {
        waitSync(display, previous, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
        destroySync(display, previous);
    }
    if (shot != nullptr) {
        std::vector<uint8_t> rgba(static_cast<size_t>(4 * kWidth * kHeight));
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        if (FILE* f = std::fopen(shot, "wb")) {
            std::fprintf(f, "P6 %d %d 255\n", kWidth, kHeight);
            // GL returns the bottom row first while a PPM starts at the top, so the rows go out
            // from 639 down to 0. Three of each four bytes are written, as PPM has no alpha.
            for (int y = kHeight - 1; y >= 0; --y) {
                for (int x = 0; x < kWidth; ++x) {
                    std::fwrite(&rgba[static_cast<size_t>(4 * (y * kWidth + x))], 1, 3, f);
                }
            }
            std::fclose(f);
        }
    }
    // GL keeps an error flag set until it is read, so one test here covers setup and every frame.
    // It comes after the shot, which is written even when this fails.
    if (glGetError() != GL_NO_ERROR) {
        fail("a GL error");
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return 0;
}
