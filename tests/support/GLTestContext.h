#pragma once
// Shared headless GLES2 context for tests: a surfaceless Mesa display with a
// pbuffer surface (RGBA8, depth 24, stencil 8), made current on the calling
// thread. One context lives for the whole test program.

#include <cstdint>
#include <string>
#include <vector>

namespace kite {
namespace test {

struct RGBA {
    uint8_t r, g, b, a;
};

class GLTestContext {
public:
    // The program-wide context, created on first use. Check ok() before use.
    static GLTestContext& instance();

    bool ok() const { return _ok; }
    // Why creation failed (empty when ok()).
    const std::string& error() const { return _error; }

    // Makes the context current on the calling thread again.
    bool makeCurrent();

    // Makes the context current for the engine's drawing: the driver's facts
    // gathered into the configuration and the engine's GL state cache
    // forgotten, so that nothing cached by an earlier user stands in for what
    // GL holds. False when there is no context or it cannot be made current
    // (error() says why).
    bool prepare();

    int width() const { return _width; }
    int height() const { return _height; }

    // Reads the rectangle from the framebuffer currently bound for reading,
    // rows bottom-up as GL gives them, 4 bytes per pixel.
    std::vector<uint8_t> readPixels(int x, int y, int w, int h) const;
    RGBA pixelAt(int x, int y) const;

    // True when every pixel of the rectangle is within `tolerance` per
    // channel of `expected`.
    bool regionIs(int x, int y, int w, int h, RGBA expected, int tolerance = 2) const;

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

private:
    GLTestContext();
    ~GLTestContext();
    bool create();

    bool _ok = false;
    std::string _error;
    int _width = 256;
    int _height = 256;
    void* _display = nullptr;
    void* _surface = nullptr;
    void* _context = nullptr;
};

} // namespace test
} // namespace kite
