#pragma once
// An off-screen render target: a texture attached to a frame buffer, shown
// through a sprite it owns. Between begin and end (or beginWithClear and
// end) every node the caller visits is drawn into the texture instead of the
// screen. The pixels can be read back into an Image, read one at a time, or
// saved under the writable directory. Drawing is deferred to render
// commands, so begin, end, clearing and saving queue commands; only the
// matrix-stack changes happen at once. Each save queues a command of its
// own; while commands of begin, end and saves are queued the renderer keeps
// the render texture alive (Renderer::keepUntilRendered), until it has
// drawn or dropped them.

#include "kite/foundation/Mat4.h"
#include "kite/renderer/PixelFormat.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/NodeGroupCommand.h"

#include <GLES2/gl2.h>

#include <list>
#include <memory>
#include <string>

namespace kite {

class Image;
class Sprite;
struct SavedPixels;
class Texture2D;

class RenderTexture : public Node {
public:
    static RenderTexture* create(int w, int h, PixelFormat format, GLuint depthStencilFormat);
    static RenderTexture* create(int w, int h, PixelFormat format);
    // RGBA8888, no depth-stencil buffer.
    static RenderTexture* create(int w, int h);
    // Constructed only; it draws nothing until initialised.
    static RenderTexture* createUninitialised();

    ~RenderTexture() override;

    bool initWithWidthAndHeight(int w, int h, PixelFormat format);
    bool initWithWidthAndHeight(int w, int h, PixelFormat format, GLuint depthStencilFormat);

    // A begin while this texture is already begun (and not yet ended) is
    // refused with a logged error, and so is the end that pairs with it:
    // the texture stays begun until the first begin's own end.
    virtual void begin();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    virtual void clearDepth(float depthValue);
    // At once, on whatever frame buffer is bound.
    virtual void clearStencil(int stencilValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);
    void clear(float red, float green, float blue, float alpha);

    // A new image of the texture's pixels (rows flipped to top-first when
    // asked); the caller releases it. Null without a texture.
    Image* newImage(bool flipImage = true);
    // Queues a save of the texture as it is when the renderer reaches the
    // command; PNG when the name contains ".png", else JPEG. The pixels are
    // read then; the file is encoded and written off the frame by the image
    // save queue (kite/renderer/ImageSaveQueue.h). A name that leaves the
    // writable directory is refused (logged, false).
    bool saveToFile(const std::string& fileName);
    bool saveToFile(const std::string& fileName, int format);
    // One pixel, x from the left and y from the top; transparent black
    // outside the texture or for a format other than RGBA8888.
    Color4B getColor4B(int x, int y);

    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& color) { _clearColor = color; }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int stencil) { _clearStencil = stencil; }
    unsigned int getClearFlags() const { return _clearFlags; }
    void setClearFlags(unsigned int flags) { _clearFlags = flags; }
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    Sprite* getSprite() const { return _sprite; }
    // Retained.
    void setSprite(Sprite* sprite);

    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    // Saves queued and not yet run (their pixels not yet read).
    size_t getPendingSaveCount() const;

protected:
    RenderTexture();

    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    // The loop's projection back, fitted to the texture unless the matrix is kept.
    void applyProjection();
    // The texture's pixels, top row first, for a save: the last save's when
    // they have not changed and it is still queued. Null without a texture.
    std::shared_ptr<const SavedPixels> readPixelsForSave();
    // The texture's size in pixels; false when there is nothing to read.
    bool readableSize(int& w, int& h) const;
    // Reads the texture's w x h RGBA pixels, bottom row first, into out.
    void readRGBA(int w, int h, unsigned char* out);

    bool _keepMatrix;
    Rect _rtTextureRect;
    Rect _fullRect;
    Rect _fullviewPort;
    GLuint _FBO;
    GLuint _depthRenderBuffer;
    GLint _oldFBO;
    Texture2D* _texture;      // kept by the sprite
    Texture2D* _textureCopy;  // retained
    PixelFormat _pixelFormat;
    GLbitfield _clearFlags;
    Color4F _clearColor;
    GLclampf _clearDepth;
    GLint _clearStencil;
    bool _autoDraw;
    Sprite* _sprite;  // retained

    NodeGroupCommand _groupCommand;
    // Begins refused while begun whose ends have not come yet.
    int _refusedBegins = 0;
    CustomCommand _beginWithClearCommand;
    CustomCommand _clearDepthCommand;
    CustomCommand _clearCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    // One per queued save; pruned once run.
    struct SaveCommand {
        CustomCommand command;
        std::string path;
        bool done = false;
    };
    std::list<std::unique_ptr<SaveCommand>> _saveCommands;
    std::weak_ptr<const SavedPixels> _lastSaved;

    Mat4 _oldTransMatrix;
    Mat4 _oldProjMatrix;
    Mat4 _transformMatrix;
    Mat4 _projectionMatrix;
};

} // namespace kite
