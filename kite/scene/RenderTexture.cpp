/*
 * Draws a subtree into a texture by recording it in a render group of its own, and reads that
 * texture back for images, single pixels and saves. Initialisation builds the texture, the
 * framebuffer and the sprite that shows them. begin opens the group and end closes it, while
 * onBegin, onClear and onEnd do the GL work later, when the renderer reaches their commands. The
 * two phases share state through members: matrices captured by begin are loaded by onBegin, and
 * the bindings and matrices onBegin saves are put back by onEnd, so each accepted begin needs its
 * end.
 */
#include "kite/scene/RenderTexture.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/MathBase.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/ImageSaveQueue.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/scene/Sprite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace kite {

namespace {

constexpr GLuint kDepth24Stencil8 = 0x88F0;
// A texture side past this is refused before anything is allocated.
constexpr int kMaxSide = 16384;

bool hasQcom()
{
    return Configuration::getInstance()->checkForGLExtension("GL_QCOM");
}

// Binds a render texture's framebuffer and returns the one bound before.
// Drivers that list GL_QCOM may keep stale contents in the texture unless
// another texture was attached and cleared first: for them the copy texture
// (made only there) is attached, cleared and swapped back for the texture.
GLint bindTargetFramebuffer(GLuint fbo, Texture2D* texture, Texture2D* textureCopy)
{
    GLint previous = 0;
    // The binding is asked of GL at the moment of the switch, so a texture drawn while another
    // target is bound gives that target back afterwards, not the screen.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The copy is tested first, so a render texture without one skips the extension lookup.
    if (textureCopy != nullptr && hasQcom()) {
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureCopy->getName(), 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    }
    return previous;
}

} // namespace

RenderTexture::RenderTexture()
    : _keepMatrix(false),
      _FBO(0),
      _depthRenderBuffer(0),
      _oldFBO(0),
      _texture(nullptr),
      _textureCopy(nullptr),
      _pixelFormat(PixelFormat::RGBA8888),
      _clearFlags(0),
      _clearColor(0.0f, 0.0f, 0.0f, 0.0f),
      _clearDepth(0.0f),
      _clearStencil(0),
      _autoDraw(false),
      _sprite(nullptr)
{
}

// _texture is not released here: the sprite holds the reference to it, and releasing it twice
// would break the count. The GL names are deleted only when non-zero, as an object that was never
// initialised has none.
RenderTexture::~RenderTexture()
{
    KT_SAFE_RELEASE(_sprite);
    KT_SAFE_RELEASE(_textureCopy);
    if (_FBO != 0) {
        gl.DeleteFramebuffers(1, &_FBO);
    }
    if (_depthRenderBuffer != 0) {
        gl.DeleteRenderbuffers(1, &_depthRenderBuffer);
    }
}

RenderTexture* RenderTexture::create(int w, int h, PixelFormat format, GLuint depthStencilFormat)
{
    using InitWithDepthStencil = bool (RenderTexture::*)(int, int, PixelFormat, GLuint);
    // The cast picks the overload with four parameters; the bare name of an overloaded method
    // could not be passed on as an argument.
    return autoreleasedIfInitialised(new RenderTexture(),
                                     static_cast<InitWithDepthStencil>(&RenderTexture::initWithWidthAndHeight), w, h,
                                     format, depthStencilFormat);
}

RenderTexture* RenderTexture::create(int w, int h, PixelFormat format)
{
    return create(w, h, format, 0);
}

RenderTexture* RenderTexture::create(int w, int h)
{
    return create(w, h, PixelFormat::RGBA8888, 0);
}

// The object leaves here autoreleased, so a caller who wants it for longer has to retain it. With
// _FBO at 0 and _texture null, initWithWidthAndHeight still accepts it.
RenderTexture* RenderTexture::createUninitialised()
{
    auto* rt = new RenderTexture();
    rt->autorelease();
    return rt;
}

bool RenderTexture::initWithWidthAndHeight(int w, int h, PixelFormat format)
{
    return initWithWidthAndHeight(w, h, format, 0);
}

// Sizes come in points and are turned into pixels with the loop's pixel scale. Failures before the
// framebuffer is generated leave _FBO at 0 and _texture null, so the call may be tried again after
// them.
bool RenderTexture::initWithWidthAndHeight(int w, int h, PixelFormat format, GLuint depthStencilFormat)
{
    // A second run would overwrite the GL names and the texture pointer of the first, which could
    // then no longer be deleted.
    if (_FBO != 0 || _texture != nullptr) {
        cpp_log("error", "RenderTexture::initWithWidthAndHeight: already initialised\n");
        return false;
    }
    const float scale = RunningLoop::current().pixelScale();
    // The products are compared as floats, before any conversion to int, so a huge size cannot
    // overflow. At a scale of 2 a width of 9000 gives 18000 and is refused, though 9000 itself is
    // under the limit.
    if (w <= 0 || h <= 0 || static_cast<float>(w) * scale > kMaxSide || static_cast<float>(h) * scale > kMaxSide) {
        cpp_log("error", "RenderTexture::initWithWidthAndHeight: size %d x %d refused\n", w, h);
        return false;
    }
    // Both rectangles stay in points while the viewport below is in pixels: 200 x 100 at a scale
    // of 2 keeps 200 x 100 here and gets a viewport of 400 x 200. onBegin relies on that ratio.
    _rtTextureRect = Rect(0, 0, static_cast<float>(w), static_cast<float>(h));
    _fullRect = _rtTextureRect;
    const int pixelsW = static_cast<int>(static_cast<float>(w) * scale);
    const int pixelsH = static_cast<int>(static_cast<float>(h) * scale);
    // A scale below 1 can truncate a positive size to nothing: 1 point at 0.5 becomes 0 pixels.
    if (pixelsW <= 0 || pixelsH <= 0) {
        cpp_log("error", "RenderTexture::initWithWidthAndHeight: size %d x %d refused\n", w, h);
        return false;
    }
    _fullviewPort = Rect(0, 0, static_cast<float>(pixelsW), static_cast<float>(pixelsH));

    // Saved so that every way out after the framebuffer is bound can put the caller's binding
    // back.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);

    int powW = pixelsW;
    int powH = pixelsH;
    // Without support for other sizes the storage grows to powers of two while the content size
    // stays as asked: 300 x 200 pixels are stored in 512 x 256, and length becomes 524288 bytes.
    if (!Configuration::getInstance()->supportsNPOT()) {
        powW = ktNextPOT(pixelsW);
        powH = ktNextPOT(pixelsH);
    }
    const size_t length = static_cast<size_t>(powW) * static_cast<size_t>(powH) * 4;
    std::vector<unsigned char> data;
    try {
        // The zeros give the texture defined contents from the start. Running out of memory here
        // is an ordinary failure, reported as false, and nothing has been created yet that would
        // need undoing.
        data.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    _pixelFormat = format;

    Texture2D* texture = Texture2D::poolNew();
    if (texture == nullptr) {
        return false;
    }
    if (!texture->initWithData(data.data(), static_cast<ssize_t>(length), format, powW, powH,
                               Size(static_cast<float>(pixelsW), static_cast<float>(pixelsH)))) {
        texture->release();
        return false;
    }

    GLint oldRBO = 0;
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

    // The copy has the same size and format as the texture, since bindTargetFramebuffer attaches
    // it in the same place. It exists only where the extension is listed, and its absence is what
    // turns that detour off elsewhere.
    if (hasQcom()) {
        _textureCopy = Texture2D::poolNew();
        if (_textureCopy == nullptr ||
            !_textureCopy->initWithData(data.data(), static_cast<ssize_t>(length), format, powW, powH,
                                        Size(static_cast<float>(pixelsW), static_cast<float>(pixelsH)))) {
            KT_SAFE_RELEASE_NULL(_textureCopy);
            texture->release();
            return false;
        }
    }

    gl.GenFramebuffers(1, &_FBO);
    gl.BindFramebuffer(GL_FRAMEBUFFER, _FBO);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);

    if (depthStencilFormat != 0) {
        gl.GenRenderbuffers(1, &_depthRenderBuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, _depthRenderBuffer);
        // The storage uses the enlarged size, not the content size, so that it matches the
        // texture: attachments of different sizes make a framebuffer incomplete in OpenGL ES 2.
        gl.RenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, powW, powH);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        // A packed format holds depth and stencil in one buffer, so the same buffer is attached a
        // second time. With any other format only the depth attachment is made.
        if (depthStencilFormat == kDepth24Stencil8) {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        }
    }

    texture->setAliasTexParameters(true);

    // The sprite shows the texture's pixels, however large the texture.
    Sprite* sprite = Sprite::createWithTexture(texture, Rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
    // Gives up the reference from poolNew; from here the sprite's reference keeps the texture
    // alive, and _texture is merely borrowed from it. When no sprite came back, this is what frees
    // the texture.
    texture->release();
    if (sprite == nullptr) {
        gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO));
        gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
        return false;
    }
    setSprite(sprite);
    _texture = sprite->getTexture();
    // GL stores the bottom row first, so what was drawn would appear upside down without the flip.
    _sprite->setFlippedY(true);
    // Blending into a clear target leaves colours already multiplied by alpha; a source factor of
    // GL_ONE keeps the sprite from multiplying them again.
    _sprite->setBlendFunc(BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});

    // Both bindings go back to what they were, so building a render texture in the middle of other
    // drawing does not redirect it.
    gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO));
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));

    _autoDraw = false;
    addChild(_sprite);
    return true;
}

void RenderTexture::setSprite(Sprite* sprite)
{
    // Retain comes before release: when the sprite passed in is the one already held, the opposite
    // order could destroy it before it is stored again.
    KT_SAFE_RETAIN(sprite);
    KT_SAFE_RELEASE(_sprite);
    _sprite = sprite;
}

// Only the origin of _rtTextureRect changes, its size stays. The values are read by onBegin when
// the frame runs, so they must be set before then and not just before begin.
void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    _rtTextureRect.origin = rtBegin;
    _fullRect = fullRect;
    _fullviewPort = fullViewport;
}

// ---- begin and end ------------------------------------------------------------------

void RenderTexture::applyProjection()
{
    // Runs twice for a begin: at once, so that nodes visited next compute with the right matrices,
    // and again from onBegin, so that the matrices are in place when their commands are drawn.
    const RunningLoop& loop = RunningLoop::current();
    MatrixStack* stack = loop.matrixStack;
    if (stack == nullptr) {
        return;
    }
    if (loop.resetProjection) {
        loop.resetProjection();
    } else {
        // Without a director: the window's 2D projection.
        Mat4 orthographic;
        Mat4::createOrthographicOffCenter(0, loop.winSize.width, 0, loop.winSize.height, -1024, 1024, &orthographic);
        stack->loadMatrix(MatrixStackType::PROJECTION, orthographic);
        stack->loadIdentityMatrix(MatrixStackType::MODELVIEW);
    }
    if (_texture == nullptr) {
        return;
    }
    const Size texSize = _texture->getContentSizeInPixels();
    const float scale = loop.pixelScale();
    const Size winSize(loop.winSize.width * scale, loop.winSize.height * scale);
    // Any zero here would end up as a divisor below. Leaving early keeps the loop's plain
    // projection.
    if (texSize.width <= 0 || texSize.height <= 0 || winSize.width <= 0 || winSize.height <= 0) {
        return;
    }
    // Scales the window's projection up to the texture. For a window 960 pixels wide and a texture
    // of 480 the ratio is 2, the range runs from -0.5 to 0.5, and x is scaled by 2, so a point in
    // the scene covers as many pixels as it does on the screen.
    const float widthRatio = winSize.width / texSize.width;
    const float heightRatio = winSize.height / texSize.height;
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(-1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio, 1.0f / heightRatio,
                                      -1, 1, &orthoMatrix);
    stack->multiplyMatrix(MatrixStackType::PROJECTION, orthoMatrix);
}

void RenderTexture::begin()
{
    Renderer* renderer = Renderer::getCurrent();
    if (renderer != nullptr) {
        if (_groupCommand.isOpenOn(renderer)) {
            // Its group would go inside its own queue, which the renderer
            // would then draw inside itself without end.
            cpp_log("error", "RenderTexture::begin: already begun and not yet ended: refused\n");
            // The count lets end tell the two apart. For begin, begin, end, end the first end only
            // takes this back to 0 and the second one closes the group.
            ++_refusedBegins;
            return;
        }
        // Begins refused in a frame whose queues were emptied since.
        _refusedBegins = 0;
    }
    // The pushes are undone by end. The matrices are copied before applyProjection changes the
    // stack, as onBegin loads them and then applies the projection itself; copies taken later
    // would have it applied twice when the loop's hook does not start afresh.
    MatrixStack* stack = RunningLoop::current().matrixStack;
    if (stack != nullptr) {
        stack->pushMatrix(MatrixStackType::PROJECTION);
        _projectionMatrix = stack->getMatrix(MatrixStackType::PROJECTION);
        stack->pushMatrix(MatrixStackType::MODELVIEW);
        _transformMatrix = stack->getMatrix(MatrixStackType::MODELVIEW);
    }
    if (!_keepMatrix) {
        applyProjection();
    }
    if (renderer == nullptr) {
        return;
    }
    // The order matters: the group is added to the queue that is open now, and only then does
    // pushGroup send later commands into the group's own queue. Swapped, the group would be queued
    // inside itself.
    GroupCommand* group = _groupCommand.prepare(renderer, _globalZOrder);
    renderer->addCommand(group);
    renderer->pushGroup(group->getRenderQueueID());
    // A script may begin outside a visit and let this go before the frame.
    renderer->keepUntilRendered(this);

    // Added first after the group opens, so that the framebuffer is bound before anything in the
    // group draws. The function holds a bare pointer to this object, which is why the renderer was
    // asked to keep it.
    _beginCommand.init(_globalZOrder);
    _beginCommand.func = [this] { onBegin(); };
    renderer->addCommand(&_beginCommand);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // The shorter forms also overwrite the stored clear depth and stencil with 0; the flags are
    // what limit the clear itself to the colour.
    beginWithClear(r, g, b, a, 0.0f, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    // These are stored and not passed along: onClear reads the members when the frame runs.
    // Changing the clear colour between this call and the frame therefore changes the colour that
    // is used.
    setClearColor(Color4F(r, g, b, a));
    setClearDepth(depthValue);
    setClearStencil(stencilValue);
    setClearFlags(flags);
    // Must precede the clear command, which belongs inside the group and after the binding of the
    // framebuffer; queued earlier it would clear whatever target was bound.
    begin();
    if (Renderer* renderer = Renderer::getCurrent()) {
        _beginWithClearCommand.init(_globalZOrder);
        _beginWithClearCommand.func = [this] { onClear(); };
        renderer->addCommand(&_beginWithClearCommand);
    }
}

void RenderTexture::end()
{
    Renderer* renderer = Renderer::getCurrent();
    if (_refusedBegins > 0) {
        // The end of a refused begin: the texture stays begun until its own end.
        if (_groupCommand.isOpenOn(renderer)) {
            --_refusedBegins;
            return;
        }
        _refusedBegins = 0;
    }
    if (renderer != nullptr) {
        // The end command is added while the group is still open, so it is the one that restores
        // the target after the group's drawing. After popGroup it would land in the surrounding
        // queue instead.
        _endCommand.init(_globalZOrder);
        _endCommand.func = [this] { onEnd(); };
        renderer->addCommand(&_endCommand);
        renderer->popGroup();
        renderer->keepUntilRendered(this);
    }
    // Takes back the two pushes made by begin, so nodes visited afterwards see the matrices from
    // before it.
    if (MatrixStack* stack = RunningLoop::current().matrixStack) {
        stack->popMatrix(MatrixStackType::PROJECTION);
        stack->popMatrix(MatrixStackType::MODELVIEW);
    }
}

void RenderTexture::onBegin()
{
    // The matrices current at render time are kept for onEnd and replaced by those begin captured,
    // as the stack has moved on since begin was called.
    MatrixStack* stack = RunningLoop::current().matrixStack;
    if (stack != nullptr) {
        _oldProjMatrix = stack->getMatrix(MatrixStackType::PROJECTION);
        stack->loadMatrix(MatrixStackType::PROJECTION, _projectionMatrix);
        _oldTransMatrix = stack->getMatrix(MatrixStackType::MODELVIEW);
        stack->loadMatrix(MatrixStackType::MODELVIEW, _transformMatrix);
    }
    if (!_keepMatrix) {
        applyProjection();
    }
    GL::setProjectionMatrixDirty();

    // Turns the offset between the two rectangles from points into viewport pixels. With origins
    // at 100 and 40, a full width of 256 and a viewport width of 512, x is 60 * 512 / 256 = 120.
    // Unless setVirtualViewport was called both origins are 0, and so are x and y. A zero side
    // gives 0 instead of a division by zero.
    const float viewportW = _fullviewPort.size.width;
    const float viewportH = _fullviewPort.size.height;
    const float x = _fullRect.size.width != 0
                        ? (_fullRect.origin.x - _rtTextureRect.origin.x) * viewportW / _fullRect.size.width
                        : 0.0f;
    const float y = _fullRect.size.height != 0
                        ? (_fullRect.origin.y - _rtTextureRect.origin.y) * viewportH / _fullRect.size.height
                        : 0.0f;
    // Converting a float outside the range of int is undefined in C++, and the rectangles come
    // from the caller, hence the clamped casts.
    gl.Viewport(clampedCast<GLint>(x), clampedCast<GLint>(y), clampedCast<GLsizei>(viewportW),
                clampedCast<GLsizei>(viewportH));

    _oldFBO = bindTargetFramebuffer(_FBO, _texture, _textureCopy);
}

void RenderTexture::onEnd()
{
    // Returns to the framebuffer onBegin found, which for a render texture used inside another is
    // the outer one. The viewport is then reset by the loop's hook, or to the window's size in
    // pixels when there is none.
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    const RunningLoop& loop = RunningLoop::current();
    if (loop.resetViewport) {
        loop.resetViewport();
    } else {
        const float scale = loop.pixelScale();
        gl.Viewport(0, 0, static_cast<GLsizei>(loop.winSize.width * scale),
                    static_cast<GLsizei>(loop.winSize.height * scale));
    }
    if (MatrixStack* stack = loop.matrixStack) {
        stack->loadMatrix(MatrixStackType::PROJECTION, _oldProjMatrix);
        stack->loadMatrix(MatrixStackType::MODELVIEW, _oldTransMatrix);
    }
    GL::setProjectionMatrixDirty();
}

// ---- clearing -----------------------------------------------------------------------

void RenderTexture::onClear()
{
    // Clear values are global GL state, so each one that is changed is read first and put back
    // after the clear. Only the buffers named in _clearFlags are touched; with flags of 0, the
    // initial value, nothing is cleared at all.
    GLfloat oldColor[4] = {0, 0, 0, 0};
    GLfloat oldDepth = 0;
    GLint oldStencil = 0;
    if (_clearFlags & GL_COLOR_BUFFER_BIT) {
        gl.GetFloatv(GL_COLOR_CLEAR_VALUE, oldColor);
        gl.ClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) {
        gl.GetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth);
        gl.ClearDepthf(_clearDepth);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) {
        gl.GetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
        gl.ClearStencil(_clearStencil);
    }
    gl.Clear(_clearFlags);
    if (_clearFlags & GL_COLOR_BUFFER_BIT) {
        gl.ClearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) {
        gl.ClearDepthf(oldDepth);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) {
        gl.ClearStencil(oldStencil);
    }
}

// Kept apart from onClear so that clearing the depth leaves _clearFlags, and with it the clearing
// done by draw, as it was set.
void RenderTexture::onClearDepth()
{
    GLfloat oldDepth = 0;
    gl.GetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth);
    gl.ClearDepthf(_clearDepth);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    gl.ClearDepthf(oldDepth);
}

void RenderTexture::clear(float red, float green, float blue, float alpha)
{
    // The begin and end pair encloses nothing but the clear command. The colour stays stored, and
    // a later automatic draw clears with it.
    beginWithClear(red, green, blue, alpha);
    end();
}

void RenderTexture::clearDepth(float depthValue)
{
    // Read by onClearDepth in the frame, so the last value set before then counts.
    setClearDepth(depthValue);
    begin();
    if (Renderer* renderer = Renderer::getCurrent()) {
        _clearDepthCommand.init(_globalZOrder);
        _clearDepthCommand.func = [this] { onClearDepth(); };
        renderer->addCommand(&_clearDepthCommand);
    }
    end();
}

void RenderTexture::clearStencil(int stencilValue)
{
    // Needs no begin or end and leaves _clearStencil alone; the value is used for this one clear
    // and GL's former value is restored.
    GLint oldStencil = 0;
    gl.GetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
    gl.ClearStencil(stencilValue);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    gl.ClearStencil(oldStencil);
}

// ---- drawing ------------------------------------------------------------------------

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    if (!_visible) {
        return;
    }
    // Code run by the children during the visit may drop the last outside reference to this node;
    // the members used below must outlive that.
    RetainScope keepThis(this);
    {
        const VisitTransform visit(this, parentTransform, parentTransformUpdated);
        // Of the children only the sprite is visited here. The others are not shown directly: they
        // reach the screen through the texture, when draw records them.
        if (_sprite != nullptr) {
            _sprite->visit(renderer, _modelViewTransform, visit.dirty());
        }
        draw(renderer, _modelViewTransform, visit.dirty());
    }
    _orderOfArrival = 0;
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // With automatic drawing off, the texture changes only through explicit calls to begin and
    // end, and this does nothing.
    if (!_autoDraw || _FBO == 0) {
        return;
    }
    begin();
    // Queued after begin, so it clears the texture and not the screen. What it clears follows
    // _clearFlags; left at 0, the new drawing is laid over the old contents.
    if (Renderer* current = Renderer::getCurrent()) {
        _clearCommand.init(_globalZOrder);
        _clearCommand.func = [this] { onClear(); };
        current->addCommand(&_clearCommand);
    }
    sortAllChildren();
    // A child's visit may add or remove children, so the loop walks a snapshot, and the parent
    // check skips a child that was taken out meanwhile.
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        // The sprite samples the very texture being drawn into, a feedback loop whose result GL
        // leaves undefined, so it is left out.
        if (child != _sprite && child->getParent() == this) {
            child->visit(renderer, transform, transformUpdated);
        }
    }
    end();
}

// ---- reading back -------------------------------------------------------------------

bool RenderTexture::readableSize(int& w, int& h) const
{
    if (_texture == nullptr || _FBO == 0) {
        return false;
    }
    const Size size = _texture->getContentSizeInPixels();
    w = static_cast<int>(size.width);
    h = static_cast<int>(size.height);
    return w > 0 && h > 0;
}

// Needs room for w * h * 4 bytes in out and a framebuffer that exists, which callers check with
// readableSize. It reads at once: drawing that is queued but not yet run by the renderer is not in
// the pixels.
void RenderTexture::readRGBA(int w, int h, unsigned char* out)
{
    const GLint oldFBO = bindTargetFramebuffer(_FBO, _texture, _textureCopy);
    // Rows must follow each other without padding, as the callers compute offsets from w * 4. With
    // an alignment of 8, a width of 3 would take 16 bytes a row instead of 12.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));
}

Image* RenderTexture::newImage(bool flipImage)
{
    int w = 0;
    int h = 0;
    if (!readableSize(w, h)) {
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    std::vector<unsigned char> read(rowBytes * static_cast<size_t>(h));
    readRGBA(w, h, read.data());

    Image* image = Image::poolNew();
    if (image == nullptr) {
        return nullptr;
    }
    bool ok = false;
    if (flipImage) {
        std::vector<unsigned char> flipped(read.size());
        for (int row = 0; row < h; ++row) {
            // Row 0 as read is the bottom of the picture and goes last: with h at 3, row 0 is
            // copied to 2, row 1 stays at 1 and row 2 goes to 0.
            std::memcpy(&flipped[static_cast<size_t>(h - row - 1) * rowBytes], &read[static_cast<size_t>(row) * rowBytes],
                        rowBytes);
        }
        ok = image->initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), w, h, 8, false);
    } else {
        ok = image->initWithRawData(read.data(), static_cast<ssize_t>(read.size()), w, h, 8, false);
    }
    if (!ok) {
        // The reference from poolNew is still held here; on success it passes to the caller
        // instead.
        image->release();
        return nullptr;
    }
    return image;
}

Color4B RenderTexture::getColor4B(int x, int y)
{
    if (_pixelFormat != PixelFormat::RGBA8888) {
        cpp_log("error", "RenderTexture::getColor4B only RGBA8888 can be getColor4B\n");
        return Color4B(0, 0, 0, 0);
    }
    if (_texture == nullptr || _FBO == 0) {
        return Color4B(0, 0, 0, 0);
    }
    const Size size = _texture->getContentSizeInPixels();
    const int w = static_cast<int>(size.width);
    const int h = static_cast<int>(size.height);
    // Pixels outside the texture are refused before GL is asked, since what ReadPixels returns for
    // them is undefined.
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return Color4B(0, 0, 0, 0);
    }
    const GLint oldFBO = bindTargetFramebuffer(_FBO, _texture, _textureCopy);
    unsigned char pixel[4] = {0, 0, 0, 0};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: in a texture 100 high, y of 0 reads row 99 and y of 99 reads
    // row 0.
    gl.ReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));
    return Color4B(pixel[0], pixel[1], pixel[2], pixel[3]);
}

// ---- saving -------------------------------------------------------------------------

bool RenderTexture::saveToFile(const std::string& fileName, int)
{
    // The format number is ignored; the file name decides.
    return saveToFile(fileName);
}

bool RenderTexture::saveToFile(const std::string& fileName)
{
    std::string path;
    if (!FileUtils::getInstance()->resolveWritableFile(fileName, path, "RenderTexture::saveToFile")) {
        return false;
    }
    if (_texture == nullptr || _FBO == 0) {
        cpp_log("error", "RenderTexture::saveToFile: nothing to save as %s\n", logQuote(fileName).c_str());
        return false;
    }
    // The write runs with the frame; what it would refuse is refused now: a
    // name that is there and is not a regular file, or a way to it that runs
    // through something that is not a directory. (Missing directories are
    // made by the write.)
    struct stat st;
    const bool present = ::stat(path.c_str(), &st) == 0;
    // Copied straight after the call, as later library calls may change errno. It means something
    // only when stat failed, which is why each test pairs it with present.
    const int err = errno;
    if ((present && !S_ISREG(st.st_mode)) || (!present && err != ENOENT)) {
        cpp_log("error", "RenderTexture::saveToFile: cannot write %s: %s\n", logQuote(path).c_str(),
                present ? "not a regular file" : std::strerror(err));
        return false;
    }
    Renderer* renderer = Renderer::getCurrent();
    if (renderer == nullptr) {
        cpp_log("error", "RenderTexture::saveToFile: no renderer to draw %s\n", logQuote(fileName).c_str());
        return false;
    }
    // Saves that have run are dropped here, never from inside their own run.
    _saveCommands.remove_if([](const std::unique_ptr<SaveCommand>& c) { return c->done; });

    auto save = std::make_unique<SaveCommand>();
    // The renderer and the function below both hold this address. It stays valid when the
    // unique_ptr moves into the list, because the object itself does not move.
    SaveCommand* raw = save.get();
    raw->path = path;
    raw->command.init(_globalZOrder);
    raw->command.func = [this, raw] {
        // One command writes one file, even if the renderer runs it more than once.
        if (raw->done) {
            return;
        }
        // Set before the read, so a save that fails also counts as run: it leaves the pending
        // count and is pruned by the next call.
        raw->done = true;
        // The pixels are read now, as the frame reaches the save; the
        // encoding and the write are the save queue's worker's.
        std::shared_ptr<const SavedPixels> pixels = readPixelsForSave();
        if (pixels == nullptr) {
            cpp_log("error", "RenderTexture::saveToFile: %s could not be written: the pixels cannot be read\n",
                    logQuote(raw->path).c_str());
            return;
        }
        ImageSaveQueue::instance().push(std::move(pixels), raw->path, FileUtils::getInstance()->getWritablePath(),
                                        "RenderTexture::saveToFile");
    };
    // The list owns the command before the renderer learns its address, and keeps it until a later
    // save prunes it as done.
    _saveCommands.push_back(std::move(save));
    renderer->addCommand(&raw->command);
    // The renderer keeps this render texture while the command is queued
    // and lets it go when the queue is emptied, drawn or dropped (a
    // reference of its own, given back only by the command's run, would
    // hold it for good when the command never runs).
    renderer->keepUntilRendered(this);
    return true;
}

std::shared_ptr<const SavedPixels> RenderTexture::readPixelsForSave()
{
    int w = 0;
    int h = 0;
    if (!readableSize(w, h)) {
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    std::shared_ptr<SavedPixels> pixels;
    // A large texture may not fit in memory a second time; the null result becomes a logged error
    // in the save's command instead of an exception thrown through the renderer.
    try {
        pixels = std::make_shared<SavedPixels>();
        pixels->rgba.resize(rowBytes * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    pixels->width = w;
    pixels->height = h;

    readRGBA(w, h, pixels->rgba.data());
    // Top row first.
    unsigned char* rows = pixels->rgba.data();
    // Flips in place by swapping rows from the outside in: for h of 5 it swaps 0 with 4 and 1 with
    // 3, and the middle row 2 stays.
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(rows + static_cast<size_t>(top) * rowBytes, rows + static_cast<size_t>(top + 1) * rowBytes,
                         rows + static_cast<size_t>(bottom) * rowBytes);
    }
    // Saves of pixels that have not changed since the last one (many saves
    // in one update) share them, and their encoding, while it is queued.
    if (std::shared_ptr<const SavedPixels> last = _lastSaved.lock()) {
        // Width and height are compared as well as the bytes, since 2 x 8 and 4 x 4 pixels take
        // the same number of bytes. They come first, which spares the long comparison when they
        // differ.
        if (last->width == w && last->height == h && last->rgba == pixels->rgba) {
            return last;
        }
    }
    // Held weakly, so this object does not keep a full copy of the pixels in memory once the last
    // save using them has let go; lock then gives null and the new pixels are used.
    _lastSaved = pixels;
    return pixels;
}

size_t RenderTexture::getPendingSaveCount() const
{
    size_t pending = 0;
    // The list may still hold saves that have run, as they are pruned only by the next saveToFile,
    // so its size would count too many.
    for (const auto& c : _saveCommands) {
        if (!c->done) {
            ++pending;
        }
    }
    return pending;
}

} // namespace kite
