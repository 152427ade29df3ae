#pragma once
// The director: the engine's central singleton. It owns the scheduler, the
// action manager, the event dispatcher, the texture cache, the renderer and
// the debug console; holds the GL view; keeps the stack of scenes and
// switches between them; keeps the model-view, projection and texture matrix
// stacks; and draws one frame whenever the frame driver calls its main loop
// (main thread only).
//
// The layers below take what they need of the running frame loop from the
// RunningLoop the director keeps and installs while it lives (scheduler,
// action manager, event dispatcher, matrix stacks, window size, content
// scale); it also makes its renderer, texture cache and view the current
// ones and hands its scheduler to the HTTP client and the audio engine.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Vec2.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kite {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;
class LabelAtlas;
class Sprite;
class TextureCache;

class Director : public Ref {
public:
    enum class Projection : int {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    static const char* EVENT_PROJECTION_CHANGED;  // "director_projection_changed"
    static const char* EVENT_AFTER_DRAW;          // "director_after_draw"
    static const char* EVENT_AFTER_VISIT;         // "director_after_visit"
    static const char* EVENT_AFTER_UPDATE;        // "director_after_update"

    // The first call makes the director (a DisplayLinkDirector) and runs init.
    static Director* getInstance();
    // The director if one exists; never makes one.
    static Director* peekInstance();

    // Where the director reads the time: false when the time cannot be read.
    // The default is the monotonic clock (null restores it). Tests and the
    // frame driver's fixed step install their own.
    using Clock = std::function<bool(int64_t& microseconds)>;
    static void setClock(Clock clock);

    ~Director() override;

    virtual bool init();

    // ---- set-up ----
    void setDefaultValues();
    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const;
    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    void setViewport();
    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _loop.contentScaleFactor; }
    void setScheduler(Scheduler* scheduler);
    Scheduler* getScheduler() const { return _loop.scheduler; }
    void setActionManager(ActionManager* actionManager);
    ActionManager* getActionManager() const { return _actionManager; }
    EventDispatcher* getEventDispatcher() const { return _loop.eventDispatcher; }
    TextureCache* getTextureCache() const { return _textureCache; }
    Renderer* getRenderer() const { return _renderer; }
    // The debug console (made with the director, not listening).
    Console* getConsole() const { return _console; }
    void setNotificationNode(Node* node);
    Node* getNotificationNode() const;
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    bool isDisplayStats() const { return _displayStats; }
    // Builds the statistics overlay's labels unless they exist.
    void createStatsLabel();

    // ---- scenes ----
    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);
    void popScene();
    void popToRootScene();
    void popToSceneStackLevel(int level);
    // Ends the director at the next main-loop turn.
    void endToLua();
    Scene* getRunningScene() const;
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    size_t getSceneStackSize() const { return _sceneStack.size(); }
    bool isPurgeRequested() const { return _purgeRequested; }

    // ---- timing and drawing ----
    virtual void mainLoop() = 0;
    void drawScene();
    virtual void setAnimationInterval(double interval) = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    void pause();
    void resume();
    bool isPaused() const { return _paused; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    float getDeltaTime() const { return _deltaTime; }
    double getAnimationInterval() const { return _loop.animationInterval; }
    unsigned int getTotalFrames() const { return _loop.totalFrames; }
    float getFrameRate() const { return _frameRate; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }

    // ---- matrices ----
    void pushMatrix(MatrixStackType type);
    void popMatrix(MatrixStackType type);
    void loadIdentityMatrix(MatrixStackType type);
    void loadMatrix(MatrixStackType type, const Mat4& matrix);
    void multiplyMatrix(MatrixStackType type, const Mat4& matrix);
    // Any other type reads the model-view stack.
    Mat4 getMatrix(MatrixStackType type) const;
    void resetMatrixStack();
    // The stacks themselves (the scene graph keeps them in step as it visits).
    MatrixStack* getMatrixStack() { return &_matrixStack; }

    // ---- geometry ----
    const Size& getWinSize() const { return _loop.winSize; }
    // The GL view's design resolution changed: the window size in points
    // follows it (the GL defaults are then set again by the caller).
    void setWinSize(const Size& size) { _loop.winSize = size; }
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getZEye() const;
    // View coordinates (origin top left) to GL coordinates and back.
    Vec2 convertToGL(const Vec2& point) const;
    Vec2 convertToUI(const Vec2& point) const;

    // ---- caches ----
    void purgeCachedData();

    // The statistics texts as last set (empty until the labels exist).
    const std::string& getStatsText(int line) const { return _statsTexts[line]; }

protected:
    Director();

    void setNextScene();
    void showStats();
    void calculateDeltaTime();
    // The frame's clear: colour always, depth and stencil unless they
    // provably still hold the last full clear's values.
    void clearFrame();
    bool fullClearSettles();
    void calculateMPF();
    // The purge at the main loop's request: stops everything, destroys the
    // caches and the director itself.
    void purgeDirector();
    void releaseStatsLabels();
    void pushSceneOnStack(Scene* scene);
    void popSceneFromStack();
    // Connects the view's touches, end and design-resolution changes to this
    // director, or disconnects them.
    void attachView(GLView* view);
    void detachView(GLView* view);

    // What the layers below read while this director runs.
    RunningLoop _loop;
    MatrixStack _matrixStack;
    bool _purgeRequested = false;
    ActionManager* _actionManager = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;
    float _deltaTime = 0.0f;
    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;
    double _oldAnimationInterval = 0.0;
    bool _displayStats = false;
    float _accumDt = 0.0f;
    float _frameRate = 0.0f;
    LabelAtlas* _FPSLabel = nullptr;
    LabelAtlas* _drawnBatchesLabel = nullptr;
    LabelAtlas* _drawnVerticesLabel = nullptr;
    std::string _statsTexts[3];
    bool _paused = false;
    unsigned int _frames = 0;
    float _secondsPerFrame = 0.0f;
    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    bool _sendCleanupToScene = false;
    std::vector<Scene*> _sceneStack;  // each retained
    int64_t _lastUpdate = 0;          // microseconds of the clock
    bool _lastUpdateValid = false;
    bool _nextDeltaTimeZero = false;
    Projection _projection = Projection::DEFAULT;
    Node* _notificationNode = nullptr;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr;

    friend class DisplayLinkDirector;
};

// The director the frame driver runs: mainLoop draws while the animation
// runs; starting the animation hands the interval to the application (and so
// to its frame driver).
class DisplayLinkDirector : public Director {
public:
    void mainLoop() override;
    // An interval outside kMinAnimationInterval to kMaxAnimationInterval
    // (Application.h) is refused with an error: the director keeps its own.
    void setAnimationInterval(double interval) override;
    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimationStopped() const { return _invalid; }

protected:
    // One main-loop turn without the crash guard.
    void runTurn();

    bool _invalid = false;
};

// Old drawing code's matrix calls, always on the model-view stack.
void kmGLPushMatrix();
void kmGLPopMatrix();
void kmGLLoadMatrix(const Mat4& matrix);
void kmGLTranslatef(float x, float y, float z);

} // namespace kite
