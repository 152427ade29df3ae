/*
 * Connects the director, which works through the DirectorParts interface, to the concrete
 * renderer, nodes, view, caches and GL calls. installEngineParts registers one EngineParts object,
 * which then creates objects for the director, converts between interface and concrete types, and
 * sets GL state. directorCreated hands the director's objects to the rest of the engine and
 * directorDestroyed takes them back. Callbacks that read the director look it up on each call and
 * do without it when there is none. Console commands go through EngineConsoleHost, whose scheduler
 * pointer is guarded by a mutex.
 */
#include "kite/engine/EngineParts.h"

#include "kite/actions/ActionManager.h"
#include "kite/audio/CDSupport.h"
#include "kite/foundation/Console.h"
#include "kite/foundation/Director.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/http/HttpClient.h"
#include "kite/view/Application.h"
#include "kite/view/GLView.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/Node.h"
#include "kite/scene/Scene.h"
#include "kite/scene/SceneServices.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrameCache.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kite {

namespace {

// The built-in uniforms read the running director's matrices and clock.
class DirectorUniforms : public BuiltinUniformSource {
public:
    // With no director the matrices are identity and the frame count and interval are 0, so a
    // program asking for uniforms then still gets defined values.
    Mat4 projectionMatrix() const override
    {
        Director* director = Director::peekInstance();
        return director != nullptr ? director->getMatrix(MatrixStackType::PROJECTION) : Mat4::IDENTITY;
    }
    Mat4 modelViewMatrix() const override
    {
        Director* director = Director::peekInstance();
        return director != nullptr ? director->getMatrix(MatrixStackType::MODELVIEW) : Mat4::IDENTITY;
    }
    uint32_t totalFrames() const override
    {
        Director* director = Director::peekInstance();
        return director != nullptr ? director->getTotalFrames() : 0;
    }
    double animationInterval() const override
    {
        Director* director = Director::peekInstance();
        return director != nullptr ? director->getAnimationInterval() : 0.0;
    }
};

// Static, because GLProgram is given its address. It holds no state, so one object serves
// successive directors.
DirectorUniforms s_uniforms;

// Given to TextureCache as its instance source: the result is the current director's cache at the
// time of the call, or null.
TextureCache* directorTextureCache()
{
    Director* director = Director::peekInstance();
    return director != nullptr ? director->getTextureCache() : nullptr;
}

// The statistics overlay's lines: sprites showing system-font text.
constexpr const char* kStatsFont = "DejaVu Sans";
constexpr float kStatsFontSize = 16.0f;

// Renders the text into a new texture on every call and fits the sprite's rectangle to it, since
// the texture's size follows the text. If rendering fails, the sprite keeps its earlier texture
// and rectangle.
void showText(Sprite* sprite, const std::string& text)
{
    Texture2D* texture = new Texture2D();
    if (texture->initWithString(text.c_str(), kStatsFont, kStatsFontSize, Size(0, 0), TextHAlignment::LEFT,
                                TextVAlignment::TOP)) {
        sprite->setTexture(texture);
        const Size size = texture->getContentSize();
        sprite->setTextureRect(Rect(0, 0, size.width, size.height));
    }
    // Drops the reference that came from new: on success the sprite holds its own, on failure this
    // frees the texture.
    texture->release();
}

GLView* directorView()
{
    Director* director = Director::peekInstance();
    return director != nullptr ? director->getOpenGLView() : nullptr;
}

// The console's commands on the director, its view, scene and texture cache.
class EngineConsoleHost : public ConsoleHost {
public:
    // The scheduler that carries the console's functions to the main thread;
    // set while a director lives.
    void setScheduler(Scheduler* scheduler)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _scheduler = scheduler;
    }

    // The lock is held while posting, so once setScheduler(nullptr) has returned, no other thread
    // is still using the old scheduler. Without a scheduler the function is dropped, not kept for
    // a later director.
    void performOnMainThread(std::function<void()> function) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_scheduler != nullptr) {
            _scheduler->performFunctionInKiteThread(function);
        }
    }

    // These commands act on the director directly, on the calling thread; a caller on another
    // thread has to go through performOnMainThread.
    void pause() override { withDirector([](Director* d) { d->pause(); }); }
    void resume() override { withDirector([](Director* d) { d->resume(); }); }
    void stopAnimation() override { withDirector([](Director* d) { d->stopAnimation(); }); }
    void startAnimation() override { withDirector([](Director* d) { d->startAnimation(); }); }
    void endFromScript() override { withDirector([](Director* d) { d->endFromScript(); }); }
    void setDisplayStats(bool on) override { withDirector([on](Director* d) { d->setDisplayStats(on); }); }
    bool isDisplayStats() override
    {
        Director* d = Director::peekInstance();
        return d != nullptr && d->isDisplayStats();
    }
    void setProjection(int projection) override
    {
        withDirector([projection](Director* d) { d->setProjection(static_cast<Director::Projection>(projection)); });
    }
    int getProjection() override
    {
        Director* d = Director::peekInstance();
        return d != nullptr ? static_cast<int>(d->getProjection()) : static_cast<int>(Director::Projection::DEFAULT);
    }

    // With no director the default WindowInfo comes back; with a director but no view, only the
    // window sizes are filled in.
    WindowInfo getWindowInfo() override
    {
        WindowInfo info;
        Director* d = Director::peekInstance();
        if (d == nullptr) {
            return info;
        }
        info.winWidth = d->getWinSize().width;
        info.winHeight = d->getWinSize().height;
        const Size pixels = d->getWinSizeInPixels();
        info.pixelWidth = pixels.width;
        info.pixelHeight = pixels.height;
        if (GLView* view = d->getOpenGLView()) {
            info.designWidth = view->getDesignResolutionSize().width;
            info.designHeight = view->getDesignResolutionSize().height;
            info.resolutionPolicy = static_cast<int>(view->getResolutionPolicy());
            const Rect visible = view->getVisibleRect();
            info.visibleX = visible.origin.x;
            info.visibleY = visible.origin.y;
            info.visibleWidth = visible.size.width;
            info.visibleHeight = visible.size.height;
        }
        return info;
    }
    void setDesignResolutionSize(float width, float height, int resolutionPolicy) override
    {
        // The policy number comes from a console client: only the view's own
        // policies are passed on.
        if (resolutionPolicy < static_cast<int>(ResolutionPolicy::EXACT_FIT) ||
            resolutionPolicy > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
            cpp_log("error", "console: resolution policy %d refused\n", resolutionPolicy);
            return;
        }
        if (GLView* view = directorView()) {
            view->setDesignResolutionSize(width, height, static_cast<ResolutionPolicy>(resolutionPolicy));
        }
    }

    // Pairs each node's depth with its description, a parent ahead of its children, so that a
    // caller can indent by the number. A scene with one child and one grandchild gives depths 0, 1
    // and 2; no running scene gives an empty list.
    std::vector<std::pair<int, std::string>> describeSceneGraph() override
    {
        std::vector<std::pair<int, std::string>> lines;
        Director* d = Director::peekInstance();
        Scene* scene = d != nullptr ? d->getRunningScene() : nullptr;
        if (scene != nullptr) {
            describe(scene, 0, lines);
        }
        return lines;
    }

    void removeAllTextures() override
    {
        if (TextureCache* cache = directorTextureCache()) {
            cache->removeAllTextures();
        }
    }
    std::string getCachedTextureInfo() override
    {
        TextureCache* cache = directorTextureCache();
        return cache != nullptr ? cache->getCachedTextureInfo() : std::string();
    }

    void touchBegan(intptr_t id, float x, float y) override { touch(&GLView::handleTouchesBegin, id, x, y); }
    void touchMoved(intptr_t id, float x, float y) override { touch(&GLView::handleTouchesMove, id, x, y); }
    void touchEnded(intptr_t id, float x, float y) override { touch(&GLView::handleTouchesEnd, id, x, y); }

private:
    template <class F>
    static void withDirector(F f)
    {
        if (Director* d = Director::peekInstance()) {
            f(d);
        }
    }

    // The view's handlers take parallel arrays of ids and coordinates. The addresses of the
    // parameters serve as arrays of length one, valid only until this call returns.
    static void touch(void (GLViewProtocol::*handler)(int, intptr_t[], float[], float[]), intptr_t id, float x,
                      float y)
    {
        if (GLView* view = directorView()) {
            (view->*handler)(1, &id, &x, &y);
        }
    }

    // Depth first; a depth limit keeps a degenerate tree from exhausting the stack.
    static void describe(Node* node, int depth, std::vector<std::pair<int, std::string>>& lines)
    {
        constexpr int kMaxDepth = 256;
        lines.emplace_back(depth, node->getDescription());
        // The check comes after the node is listed, so a node at depth 256 still appears but its
        // children do not.
        if (depth >= kMaxDepth) {
            return;
        }
        for (Node* child : node->getChildren()) {
            describe(child, depth + 1, lines);
        }
    }

    std::mutex _mutex;
    Scheduler* _scheduler = nullptr;
};

class EngineParts : public DirectorParts {
public:
    ConsoleHost* consoleHost() override { return &_consoleHost; }

    ActionManagerBase* createActionManager() override { return new ActionManager(); }
    TextureCacheBase* createTextureCache() override { return new TextureCache(); }
    RendererBase* createRenderer() override { return new Renderer(); }

    // The pointers are read once, here, so the director must have made these objects before the
    // call.
    void directorCreated(Director* director) override
    {
        Scheduler* scheduler = director->getScheduler();
        _consoleHost.setScheduler(scheduler);
        Node::setDefaultScheduler(scheduler);
        Node::setDefaultEventDispatcher(director->getEventDispatcher());
        Node::setDefaultActionManager(director->getActionManager());
        Node::setSharedRenderer(director->getRenderer());
        Node::setSharedMatrixStack(director->getMatrixStack());

        if (Renderer* renderer = director->getRenderer()) {
            // Captures nothing and asks the current director each time: a changed window size is
            // picked up, and a renderer that outlives its director gets a zero size instead of
            // following a stale pointer.
            renderer->setWinSizeSource([] {
                Director* d = Director::peekInstance();
                return d != nullptr ? d->getWinSize() : Size::ZERO;
            });
        }
        TextureAtlas::setStatisticsRenderer(director->getRenderer());
        DrawPrimitives::setStatisticsRenderer(director->getRenderer());
        DrawPrimitives::setContentScaleFactorSource([] {
            Director* d = Director::peekInstance();
            return d != nullptr ? d->getContentScaleFactor() : 1.0f;
        });
        GLProgram::setBuiltinUniformSource(&s_uniforms);
        TextureCache::setInstanceSource(&directorTextureCache);

        SceneServices services;
        services.winSizeSource = [] {
            Director* d = Director::peekInstance();
            return d != nullptr ? d->getWinSize() : Size::ZERO;
        };
        services.contentScaleFactorSource = [] {
            Director* d = Director::peekInstance();
            return d != nullptr ? d->getContentScaleFactor() : 1.0f;
        };
        SceneServices::install(std::move(services));

        network::HttpClient::getInstance()->setScheduler(scheduler);
        // Work is queued on the scheduler of the director alive at the time of posting; with no
        // director it is dropped.
        KiteAudio::CDMainThread::setPoster([](std::function<void()> work) {
            Director* d = Director::peekInstance();
            if (d != nullptr) {
                d->getScheduler()->performFunctionInKiteThread(work);
            }
        });
    }

    // The director must still be able to return its scheduler, which is compared below. A pointer
    // newly handed out in directorCreated needs its reset here too, or its holder would keep it
    // after the object is gone.
    void directorDestroyed(Director* director) override
    {
        // Done first, so that the console stops posting to the scheduler before the other parts
        // are disconnected.
        _consoleHost.setScheduler(nullptr);
        KiteAudio::CDMainThread::setPoster(nullptr);
        network::HttpClient* http = network::HttpClient::peekInstance();
        // Takes away only this director's scheduler; a different one set on the client in the
        // meantime stays.
        if (http != nullptr && http->getScheduler() == director->getScheduler()) {
            http->setScheduler(nullptr);
        }
        SceneServices::install(SceneServices());
        TextureCache::setInstanceSource(nullptr);
        GLProgram::setBuiltinUniformSource(nullptr);
        TextureAtlas::setStatisticsRenderer(nullptr);
        DrawPrimitives::setContentScaleFactorSource(nullptr);
        DrawPrimitives::setStatisticsRenderer(nullptr);
        Node::setSharedMatrixStack(nullptr);
        Node::setSharedRenderer(nullptr);
        Node::setDefaultActionManager(nullptr);
        Node::setDefaultEventDispatcher(nullptr);
        Node::setDefaultScheduler(nullptr);
    }

    SceneGraphNode* nodeOfScene(Scene* scene) override { return scene; }
    Scene* sceneOfNode(SceneGraphNode* node) override
    {
        // The director keeps only nodes it was given as scenes.
        return static_cast<Scene*>(static_cast<Node*>(node));
    }
    SceneGraphNode* nodeOfNode(Node* node) override { return node; }
    // The cast is unchecked. It holds for graph nodes that came from nodeOfNode or nodeOfScene.
    Node* nodeOfGraphNode(SceneGraphNode* node) override { return static_cast<Node*>(node); }
    GLViewBase* viewOfGLView(GLView* view) override { return view; }
    ActionManagerBase* baseOfActionManager(ActionManager* manager) override { return manager; }
    ActionManager* actionManagerOfBase(ActionManagerBase* manager) override
    {
        return static_cast<ActionManager*>(manager);
    }

    void viewAttached(Director* director, GLViewBase* base) override
    {
        GLView* view = base->asGLView();
        view->setEventDispatcher(director->getEventDispatcher());
        view->setEndListener([] { KTDirectorCaller::destroy(); });
        // The listener is stored in the view it captures. The comparison ignores a view that is no
        // longer the director's, so a change to its resolution cannot alter the director's window
        // size.
        view->setDesignResolutionListener([view](const Size& size) {
            Director* d = Director::peekInstance();
            if (d != nullptr && d->getOpenGLView() == view) {
                d->setWinSize(size);
                d->setGLDefaultValues();
            }
        });
    }
    // Undoes all three settings of viewAttached, so a view that lives on keeps neither the
    // dispatcher's pointer nor a listener that reaches the director.
    void viewDetached(Director* /*director*/, GLViewBase* base) override
    {
        GLView* view = base->asGLView();
        view->setDesignResolutionListener(nullptr);
        view->setEndListener(nullptr);
        view->setEventDispatcher(nullptr);
    }

    void gatherGPUInfo() override { kite::gatherGPUInfo(); }
    // On expects premultiplied colours: a red of 0.5 with alpha 0.5 over a red of 1.0 gives 0.5 +
    // 1.0 * (1 - 0.5) = 1.0. Off replaces the destination whatever the source's alpha.
    void setAlphaBlending(bool on) override
    {
        if (on) {
            GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            GL::blendFunc(GL_ONE, GL_ZERO);
        }
    }
    void setDepthTest(bool on) override
    {
        if (on) {
            // 1.0 is the far end of the depth range, so after a clear the first fragment at a
            // pixel passes. GL_LEQUAL also passes a later fragment of equal depth, so nodes in one
            // plane paint over each other in drawing order.
            gl.ClearDepthf(1.0f);
            gl.Enable(GL_DEPTH_TEST);
            gl.DepthFunc(GL_LEQUAL);
        } else {
            gl.Disable(GL_DEPTH_TEST);
        }
    }
    void setClearColor(float r, float g, float b, float a) override { gl.ClearColor(r, g, b, a); }
    void clearBuffers() override { gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
    void projectionChanged() override { GL::setProjectionMatrixDirty(); }
    void invalidateStateCache() override { GL::invalidateStateCache(); }
    // Any other format name leaves the current default in place without a message; the
    // premultiplied flag is applied regardless.
    void setTextureDefaults(const std::string& pngPixelFormat, bool pvrPremultiplied) override
    {
        if (pngPixelFormat == "rgba8888") {
            Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
        } else if (pngPixelFormat == "rgba4444") {
            Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
        } else if (pngPixelFormat == "rgba5551") {
            Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);
        }
        Texture2D::PVRImagesHavePremultipliedAlpha(pvrPremultiplied);
    }

    // Stacks three labels from origin towards higher y: frame rate, draw calls, vertices. The
    // caller receives one retained reference to each and must release it; a slot is null when its
    // sprite could not be made.
    void createStatsLabels(float contentScaleFactor, const Vec2& origin, SceneGraphNode** fps,
                           SceneGraphNode** drawCalls, SceneGraphNode** vertices) override
    {
        const char* texts[3] = {"00.0", "000", "00000"};
        SceneGraphNode** slots[3] = {fps, drawCalls, vertices};
        // The spacing is 22 divided by the scale factor, cut to a whole number. Factor 1 gives
        // heights 0, 22 and 44; factor 3 gives 7.33, cut to 7, so 0, 7 and 14. The factor must not
        // be zero.
        const int spacing = static_cast<int>(22 / contentScaleFactor);
        const float heights[3] = {0.0f, static_cast<float>(spacing), static_cast<float>(2 * spacing)};
        for (int i = 0; i < 3; ++i) {
            Sprite* sprite = Sprite::create();
            if (sprite == nullptr) {
                *slots[i] = nullptr;
                continue;
            }
            // The sprite from create is autoreleased and has no parent yet; without this reference
            // it would go when the pool is drained.
            sprite->retain();
            sprite->setAnchorPoint(Vec2::ZERO);
            // The text is rendered at a fixed font size, so the inverse scale offsets the content
            // scale factor and keeps the label's size on screen steady.
            sprite->setScale(1.0f / contentScaleFactor);
            sprite->setPosition(Vec2(0.0f, heights[i]) + origin);
            showText(sprite, texts[i]);
            *slots[i] = sprite;
        }
    }
    // The label must be a sprite from createStatsLabels, as the casts are unchecked. Each call
    // builds a new texture, so calling it with unchanged text is wasted work.
    void setStatsLabelText(SceneGraphNode* label, const std::string& text) override
    {
        showText(static_cast<Sprite*>(static_cast<Node*>(label)), text);
    }

    void destroyDrawingPrimitives() override { DrawPrimitives::free(); }
    void removeUnusedSpriteFrames() override { SpriteFrameCache::getInstance()->removeUnusedSpriteFrames(); }
    void destroySpriteCaches() override { SpriteFrameCache::destroyInstance(); }
    void destroyProgramCaches() override
    {
        GLProgramCache::destroyInstance();
        GLProgramStateCache::destroyInstance();
    }

private:
    // Part of the static EngineParts object, so the pointer from consoleHost outlives any one
    // director; only the scheduler inside it changes.
    EngineConsoleHost _consoleHost;
};

} // namespace

// The object is made on the first call and lasts until the program exits, so the pointer given to
// Director stays good. A repeated call registers the same object again.
void installEngineParts()
{
    static EngineParts parts;
    Director::setParts(&parts);
}

} // namespace kite
