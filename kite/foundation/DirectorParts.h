#pragma once
// The director's reach into the layers above the foundation.
//
// The director lives in the foundation but owns the renderer and the texture
// cache, holds the GL view, shows scenes and purges the caches of the upper
// layers. It reaches each of them through a small interface declared here and
// implemented up there (Renderer implements RendererBase, TextureCache
// implements TextureCacheBase, GLView implements GLViewBase, Node implements
// SceneGraphNode). What the director must create, convert or purge comes from
// one DirectorParts object that the code creating the engine installs
// (Director::setParts) before the director is first made.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/SceneGraphNode.h"
#include "kite/foundation/Vec2.h"

#include <string>
#include <sys/types.h>

namespace kite {

class ActionManager;
class ConsoleHost;
class ActionManagerBase;
class Director;
class GLView;
class Node;
class Renderer;
class Scene;
class TextureCache;

// The renderer the director owns and calls once per frame.
class RendererBase {
public:
    virtual ~RendererBase() = default;
    virtual Renderer* asRenderer() = 0;
    // Creates the GL buffers; called once a GL view is set.
    virtual void initGLView() = 0;
    // Draws and empties the queues of the frame.
    virtual void render() = 0;
    virtual ssize_t getDrawnBatches() const = 0;
    virtual ssize_t getDrawnVertices() const = 0;

protected:
    RendererBase() = default;
};

// The texture cache the director owns (one reference, released at the purge).
class TextureCacheBase : public Ref {
public:
    virtual TextureCache* asTextureCache() = 0;
    // Stops the loading thread and waits until it has ended.
    virtual void stopLoadingThread() = 0;
    // Drops the textures that only the cache holds.
    virtual void removeUnusedTextures() = 0;
    // The cache's report, one line per texture and a total.
    virtual std::string describeCachedTextures() const = 0;

protected:
    TextureCacheBase() = default;
};

// The GL view the director holds (retained).
class GLViewBase : public Ref {
public:
    virtual GLView* asGLView() = 0;
    // In design points.
    virtual Size designResolutionSize() const = 0;
    virtual Size visibleSize() const = 0;
    virtual Vec2 visibleOrigin() const = 0;
    virtual void setViewportInPoints(float x, float y, float width, float height) = 0;
    // Lets the platform deliver pending input before a frame.
    virtual void pollInput() = 0;
    // Shows the frame just drawn.
    virtual void present() = 0;
    // The director is going away: stop the frame driver and let go of the surface.
    virtual void endView() = 0;

protected:
    GLViewBase() = default;
};

// Everything the director asks of the upper layers. Each default does
// nothing (or makes nothing), which is what a director without those layers
// does: it still runs its scheduler and its scene life cycle.
class DirectorParts {
public:
    virtual ~DirectorParts() = default;

    // ---- made by Director::init, in this order ----
    virtual ActionManagerBase* createActionManager() { return nullptr; }
    // One reference, handed to the director.
    virtual TextureCacheBase* createTextureCache() { return nullptr; }
    virtual RendererBase* createRenderer() { return nullptr; }
    // The director is made (after init) or about to be destroyed: install or
    // remove what the upper layers take from it (node defaults, renderer
    // sources, main-thread posters).
    virtual void directorCreated(Director* /*director*/) {}
    virtual void directorDestroyed(Director* /*director*/) {}

    // What the debug console's commands reach (not owned; lives as long as
    // the parts).
    virtual ConsoleHost* consoleHost() { return nullptr; }

    // ---- the upper layers' types as the director's interfaces ----
    virtual SceneGraphNode* nodeOfScene(Scene* /*scene*/) { return nullptr; }
    virtual Scene* sceneOfNode(SceneGraphNode* /*node*/) { return nullptr; }
    virtual SceneGraphNode* nodeOfNode(Node* /*node*/) { return nullptr; }
    virtual Node* nodeOfGraphNode(SceneGraphNode* /*node*/) { return nullptr; }
    virtual GLViewBase* viewOfGLView(GLView* /*view*/) { return nullptr; }
    virtual ActionManagerBase* baseOfActionManager(ActionManager* /*manager*/) { return nullptr; }
    virtual ActionManager* actionManagerOfBase(ActionManagerBase* /*manager*/) { return nullptr; }

    // The director takes or lets go of a GL view: connect the view's touches
    // and design-resolution changes to the director, or disconnect them.
    virtual void viewAttached(Director* /*director*/, GLViewBase* /*view*/) {}
    virtual void viewDetached(Director* /*director*/, GLViewBase* /*view*/) {}

    // ---- GL state ----
    // Reads the driver's capabilities into the configuration.
    virtual void gatherGPUInfo() {}
    virtual void setAlphaBlending(bool /*on*/) {}
    virtual void setDepthTest(bool /*on*/) {}
    virtual void setClearColor(float /*r*/, float /*g*/, float /*b*/, float /*a*/) {}
    // Clears the colour and depth buffers.
    virtual void clearBuffers() {}
    virtual void projectionChanged() {}
    // Forgets the cached GL state (the director's matrix stacks are reset by
    // the director itself).
    virtual void invalidateStateCache() {}
    // The texture defaults of the configuration ("rgba8888", "rgba4444",
    // "rgba5551"; anything else leaves the format alone).
    virtual void setTextureDefaults(const std::string& /*pngPixelFormat*/, bool /*pvrPremultiplied*/) {}

    // ---- statistics overlay ----
    // Builds the overlay's three labels (retained, null on failure) with the
    // given scale factor, placed at (0, 2s), (0, s) and (0, 0) plus `origin`.
    virtual void createStatsLabels(float /*contentScaleFactor*/, const Vec2& /*origin*/,
                                   SceneGraphNode** fps, SceneGraphNode** drawCalls,
                                   SceneGraphNode** vertices)
    {
        *fps = *drawCalls = *vertices = nullptr;
    }
    virtual void setStatsLabelText(SceneGraphNode* /*label*/, const std::string& /*text*/) {}

    // ---- caches ----
    // purgeCachedData: the font caches (bitmap-font configurations, font
    // atlases) and, with a GL view, the sprite frames only the cache holds.
    virtual void purgeFontCaches() {}
    virtual void removeUnusedSpriteFrames() {}
    // The purge of the director, in this order.
    virtual void destroyFontCaches() {}          // bitmap-font configurations, FreeType
    virtual void destroyDrawingPrimitives() {}
    virtual void destroySpriteCaches() {}        // animation cache, sprite-frame cache
    virtual void destroyProgramCaches() {}       // program cache, program state cache
};

} // namespace kite
