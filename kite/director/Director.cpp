/*
 * Runs the game's frame loop and owns what a frame needs: scheduler, event dispatcher, action
 * manager, renderer, texture cache, console, view and the stack of scenes. The first getInstance()
 * builds the shared director, and init() publishes its parts to lower layers through setters and
 * the RunningLoop record. Each mainLoop() turn either carries out a requested purge or, unless
 * stopped, draws one frame: time step, input, scheduled updates, scene switch, visiting, rendering
 * and buffer swap. Scene calls change the stack at once but only note the next scene, which
 * drawScene() brings in later. Ending works the same way: a flag is set, and the following turn
 * runs purgeDirector(), which finishes by giving up the director's own reference.
 */
#include "kite/director/Director.h"

#include "kite/actions/ActionManager.h"
#include "kite/audio/CDAudioServices.h"
#include "kite/director/Application.h"
#include "kite/director/Console.h"
#include "kite/director/StatsDigits.h"
#include "kite/editor-content/DataReaderHelper.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"
#include "kite/http/HttpClient.h"
#include "kite/renderer/DrawPrimitives.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/AnimationCache.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFNT.h"
#include "kite/text/FontFreeType.h"
#include "kite/text/LabelAtlas.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/view/GLView.h"

#include <cfloat>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace kite {

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

namespace {

// Holds the reference that new gave the director. purgeDirector() gives it up with release(), and
// the destructor sets this back to null, so a later getInstance() builds a fresh director.
Director* s_sharedDirector = nullptr;

// Whole seconds and nanoseconds are joined into microseconds: 2 s and 500,000 ns give 2,000,500.
// The result is false when the clock cannot be read, and the output is then left as it was.
bool monotonicMicroseconds(int64_t& microseconds)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    microseconds = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return true;
}

Director::Clock& clock()
{
    // A function-local static is built on first use, so setClock() works even when called before
    // the director exists.
    static Director::Clock c = monotonicMicroseconds;
    return c;
}

bool readClock(int64_t& microseconds)
{
    const Director::Clock& c = clock();
    // An emptied clock counts as a failed reading; calling an empty std::function would throw
    // instead.
    return c ? c(microseconds) : false;
}

// Installed in init() as the touch converter. It peeks rather than calling getInstance(), so
// converting a touch does not bring a director into being; without one the point comes back
// unchanged.
Vec2 viewToGL(const Vec2& point)
{
    Director* director = Director::peekInstance();
    return director != nullptr ? director->convertToGL(point) : point;
}

// The process's resident memory in bytes; 0 when it cannot be read.
double residentBytes()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0.0;
    }
    unsigned long size = 0;
    unsigned long resident = 0;
    // The second figure of statm is the resident set counted in pages, hence the multiplication
    // below: 2,560 pages of 4,096 bytes are 10,485,760 bytes, which showStats() prints as 10.0.
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    if (read != 2) {
        return 0.0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<double>(resident) * static_cast<double>(page) : 0.0;
}

// The draw-call and vertex figures last shown, program-wide.
unsigned long s_prevDrawnBatches = 0;
unsigned long s_prevDrawnVertices = 0;

// The statistics overlay's character image in the texture cache.
constexpr const char* kStatsImageKey = "/kt_fps_images";
constexpr int kStatsCellWidth = 12;
constexpr int kStatsCellHeight = 32;

// The texture defaults of the configuration ("rgba8888", "rgba4444",
// "rgba5551"; anything else leaves the format alone).
void setTextureDefaults(const std::string& pngPixelFormat, bool pvrPremultiplied)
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

} // namespace

// ---- singleton ----------------------------------------------------------------

Director* Director::getInstance()
{
    if (s_sharedDirector == nullptr) {
        // The pointer is stored before init() runs, so anything init() calls that asks for the
        // director gets this one instead of starting a second construction.
        s_sharedDirector = new DisplayLinkDirector();
        s_sharedDirector->init();
    }
    return s_sharedDirector;
}

Director* Director::peekInstance()
{
    return s_sharedDirector;
}

void Director::setClock(Clock c)
{
    // An empty function restores the monotonic clock, so the stored clock stays callable.
    clock() = c ? std::move(c) : Clock(monotonicMicroseconds);
}

Director::Director() = default;

bool Director::init()
{
    // Reads the configuration for the frame interval, projection and texture defaults. No view
    // exists yet, so the projection is only remembered here and applied by setGLDefaultValues()
    // once a view is attached.
    setDefaultValues();

    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    _sceneStack.reserve(15);
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    _loop.totalFrames = _frames = 0;
    _lastUpdateValid = false;
    _paused = false;
    _purgeRequested = false;
    _loop.winSize = Size::ZERO;
    _openGLView = nullptr;
    _loop.contentScaleFactor = 1.0f;

    // The scheduler has to be in place before setActionManager(), which registers the manager's
    // per-frame update on it.
    Scheduler* scheduler = new Scheduler();
    _loop.scheduler = scheduler;
    ActionManager* manager = new ActionManager();
    setActionManager(manager);
    // setActionManager() has taken its own reference, so the one from new is given back and the
    // director is left with exactly one.
    manager->release();

    EventDispatcher* dispatcher = new EventDispatcher();
    // The dispatcher asks for the scene when it needs it instead of storing it, so a scene switch
    // needs no notice. The function captures this director, which is why the destructor removes it
    // before releasing the dispatcher.
    dispatcher->setRunningSceneProvider([this]() -> EventNode* { return _runningScene; });
    _loop.eventDispatcher = dispatcher;

    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    // The four events are built once and dispatched again and again. Their user data is the
    // director, so a listener can reach it from the event.
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    _textureCache = new TextureCache();
    resetMatrixStack();
    _loop.matrixStack = &_matrixStack;
    // Both callbacks reapply what the director holds at the time of the call: the current
    // projection mode and window size, not the values from init().
    _loop.resetProjection = [this] { setProjection(_projection); };
    _loop.resetViewport = [this] { setViewport(); };
    _renderer = new Renderer();
    _console = new Console(scheduler);

    Touch::setViewToGLConverter(viewToGL);

    // What the layers below take from this director while it lives.
    RunningLoop::install(&_loop);
    Renderer::setCurrent(_renderer);
    TextureCache::setCurrent(_textureCache);
    network::HttpClient::getInstance()->setScheduler(scheduler);
    // Looks the director up for each piece of work instead of capturing it, so work posted when no
    // director exists is dropped. Otherwise it goes through the scheduler to the main thread.
    KiteAudio::CDMainThread::setPoster([](std::function<void()> work) {
        Director* d = Director::peekInstance();
        if (d != nullptr) {
            d->getScheduler()->performFunctionInKiteThread(work);
        }
    });
    return true;
}

// The process-wide hooks go first, and the shared ones only where they still point at this
// director's objects, so a replacement installed by someone else survives. Scenes, scheduler,
// caches and view follow, and the shared pointer is cleared at the very end: a getInstance() made
// by a destructor running in between still finds this director and builds no second one.
Director::~Director()
{
    KiteAudio::CDMainThread::setPoster(nullptr);
    network::HttpClient* http = network::HttpClient::peekInstance();
    if (http != nullptr && http->getScheduler() == _loop.scheduler) {
        http->setScheduler(nullptr);
    }
    if (TextureCache::getInstance() == _textureCache) {
        TextureCache::setCurrent(nullptr);
    }
    if (Renderer::getCurrent() == _renderer) {
        Renderer::setCurrent(nullptr);
    }
    if (&RunningLoop::current() == &_loop) {
        RunningLoop::install(nullptr);
    }
    Touch::setViewToGLConverter(nullptr);

    releaseStatsLabels();
    KT_SAFE_RELEASE(_runningScene);
    KT_SAFE_RELEASE(_notificationNode);
    // Each stack entry has a reference of its own, separate from the one behind _runningScene, so
    // a scene that is both running and stacked is released twice here.
    for (Scene* scene : _sceneStack) {
        scene->release();
    }
    _sceneStack.clear();
    if (_loop.scheduler != nullptr && _actionManager != nullptr) {
        // The scheduled function holds a bare pointer to the action manager. The console retains
        // the scheduler too and is deleted further down, so the scheduler can outlive the release
        // below and must not keep that function.
        _loop.scheduler->unscheduleUpdate(_actionManager);
    }
    KT_SAFE_RELEASE_NULL(_loop.scheduler);
    KT_SAFE_RELEASE_NULL(_actionManager);
    _loop.actionManager = nullptr;

    delete _eventAfterDraw;
    delete _eventAfterVisit;
    delete _eventAfterUpdate;
    delete _eventProjectionChanged;

    delete _renderer;
    delete _console;
    _console = nullptr;
    if (_textureCache != nullptr) {
        // Normally gone with the purge; a director destroyed otherwise still
        // stops the loading thread before letting go.
        _textureCache->waitForQuit();
        _textureCache->release();
    }
    if (_openGLView != nullptr) {
        detachView(_openGLView);
        KT_SAFE_RELEASE_NULL(_openGLView);
    }

    if (_loop.eventDispatcher != nullptr) {
        // The dispatcher may live on through other references, and its provider would then read
        // the running scene of a destroyed director.
        _loop.eventDispatcher->setRunningSceneProvider(nullptr);
        _loop.eventDispatcher->release();
        _loop.eventDispatcher = nullptr;
    }

    PoolManager::destroyInstance();
    if (s_sharedDirector == this) {
        s_sharedDirector = nullptr;
    }
}

// ---- set-up -------------------------------------------------------------------

void Director::setDefaultValues()
{
    Configuration* config = Configuration::getInstance();

    double fps = config->getValue("kite.fps", Value(60)).asDouble();
    // Written as a negated comparison so that a NaN, which fails every ordering test, also falls
    // back to 60. A rate of 50 gives an interval of 0.02 seconds.
    if (!(fps > 0.0)) {
        fps = 60.0;  // no interval from zero, a negative rate or a text
    }
    _oldAnimationInterval = _loop.animationInterval = 1.0 / fps;

    _displayStats = config->getValue("kite.display_fps", Value(false)).asBool();

    const std::string projection = config->getValue("kite.gl.projection", Value("3d")).asString();
    if (projection == "3d") {
        _projection = Projection::_3D;
    } else if (projection == "2d") {
        _projection = Projection::_2D;
    } else if (projection == "custom") {
        _projection = Projection::CUSTOM;
    } else {
        // An unknown name is treated as "3d".
        _projection = Projection::_3D;
    }

    const std::string pixelFormat =
        config->getValue("kite.texture.pixel_format_for_png", Value("rgba8888")).asString();
    const bool pvrPremultiplied =
        config->getValue("kite.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool();
    setTextureDefaults(pixelFormat, pvrPremultiplied);
}

void Director::setOpenGLView(GLView* view)
{
    // Setting the same view again does nothing, which also makes it right to release the old view
    // below before retaining the new one.
    if (view == _openGLView) {
        return;
    }
    gatherGPUInfo();

    if (_openGLView != nullptr) {
        detachView(_openGLView);
        _openGLView->release();
    }
    _openGLView = view;
    KT_SAFE_RETAIN(_openGLView);
    // Nothing is known about the depth and stencil contents of a new view, so clearFrame() must do
    // a full clear before it may skip them again.
    markDepthStencilDirty();

    if (_openGLView != nullptr) {
        attachView(_openGLView);
        // The window size must be set before setGLDefaultValues(), because the projection and
        // viewport are computed from it.
        _loop.winSize = _openGLView->getDesignResolutionSize();
        setGLDefaultValues();
    }
    if (_renderer != nullptr) {
        _renderer->initGLView();
    }
    if (_loop.eventDispatcher != nullptr) {
        _loop.eventDispatcher->setEnabled(true);
    }
}

GLView* Director::getOpenGLView() const
{
    return _openGLView;
}

void Director::attachView(GLView* view)
{
    view->setEventDispatcher(_loop.eventDispatcher);
    view->setEndListener([] { KTDirectorCaller::destroy(); });
    // The listener holds the bare view pointer and acts only while the director still has that
    // same view. It stores the new size first, since setGLDefaultValues() rebuilds the projection
    // from it.
    view->setDesignResolutionListener([view](const Size& size) {
        Director* d = Director::peekInstance();
        if (d != nullptr && d->getOpenGLView() == view) {
            d->setWinSize(size);
            d->setGLDefaultValues();
        }
    });
    GLView::setCurrent(view);
}

void Director::detachView(GLView* view)
{
    // Another view may have become current in the meantime; only this one is withdrawn.
    if (GLView::getCurrent() == view) {
        GLView::setCurrent(nullptr);
    }
    view->setDesignResolutionListener(nullptr);
    view->setEndListener(nullptr);
    view->setEventDispatcher(nullptr);
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Director::setAlphaBlending(bool on)
{
    // The blend expects colours already multiplied by their alpha. A white source at alpha 0.5 is
    // stored as 0.5; over a background of 1.0 it gives 0.5 + 1.0 * (1 - 0.5) = 1.0. With blending
    // off, the source simply replaces what is there.
    if (on) {
        GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        GL::blendFunc(GL_ONE, GL_ZERO);
    }
}

void Director::setDepthTest(bool on)
{
    if (on) {
        gl.ClearDepthf(1.0f);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
}

void Director::setProjection(Projection projection)
{
    // Viewport and matrices both come from the current window size, so this has to run again
    // whenever that size changes. It also empties the top of the model-view stack in the 2D and 3D
    // modes.
    const Size size = _loop.winSize;
    if (_openGLView != nullptr) {
        _openGLView->setViewPortInPoints(0, 0, size.width, size.height);
    }

    switch (projection) {
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 perspective;
        Mat4 lookAt;
        // A 60 degree field of view seen from getZEye() makes one unit in the plane z = 0 about
        // one design point. For a height of 640 the eye sits at about 553.3 and the far plane at
        // about 873.3, so content can reach roughly 320 units behind that plane before it is cut
        // off.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &perspective);
        const Vec3 eye(size.width / 2, size.height / 2, zeye);
        const Vec3 center(size.width / 2, size.height / 2, 0.0f);
        const Vec3 up(0.0f, 1.0f, 0.0f);
        Mat4::createLookAt(eye, center, up, &lookAt);
        loadIdentityMatrix(MatrixStackType::PROJECTION);
        multiplyMatrix(MatrixStackType::PROJECTION, perspective);
        multiplyMatrix(MatrixStackType::PROJECTION, lookAt);
        loadIdentityMatrix(MatrixStackType::MODELVIEW);
        break;
    }
    case Projection::_2D: {
        Mat4 orthographic;
        // Left, right, bottom and top match the window size, so coordinates map one to one
        // whatever their depth, within z from -1024 to 1024.
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthographic);
        loadIdentityMatrix(MatrixStackType::PROJECTION);
        multiplyMatrix(MatrixStackType::PROJECTION, orthographic);
        loadIdentityMatrix(MatrixStackType::MODELVIEW);
        break;
    }
    // A custom projection leaves the matrices as they are. The mode is still recorded and the
    // event below still sent, so a listener can load its own matrices at that point.
    default:
        break;
    }

    _projection = projection;
    GL::setProjectionMatrixDirty();
    if (_loop.eventDispatcher != nullptr) {
        _loop.eventDispatcher->dispatchEvent(_eventProjectionChanged);
    }
}

void Director::setViewport()
{
    if (_openGLView != nullptr) {
        _openGLView->setViewPortInPoints(0, 0, _loop.winSize.width, _loop.winSize.height);
    }
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor != _loop.contentScaleFactor) {
        _loop.contentScaleFactor = scaleFactor;
    }
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (_loop.scheduler != scheduler) {
        // The new scheduler is retained before the old one is released, in case the old one held
        // the last other reference to it.
        KT_SAFE_RETAIN(scheduler);
        KT_SAFE_RELEASE(_loop.scheduler);
        _loop.scheduler = scheduler;
    }
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (_actionManager == actionManager) {
        return;
    }
    // The frame updates the manager the director holds: the one let go of
    // leaves the scheduler before it can be destroyed.
    Scheduler* scheduler = _loop.scheduler;
    if (scheduler != nullptr && _actionManager != nullptr) {
        scheduler->unscheduleUpdate(_actionManager);
    }
    KT_SAFE_RETAIN(actionManager);
    KT_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
    _loop.actionManager = actionManager;
    if (scheduler != nullptr && actionManager != nullptr) {
        // The function captures the bare manager pointer, and the manager is also the key under
        // which unscheduleUpdate() finds the entry. The two must stay the same object, or the
        // entry could not be removed before the manager dies.
        scheduler->schedulePerFrame([actionManager](float dt) { actionManager->update(dt); }, actionManager,
                                    Scheduler::PRIORITY_SYSTEM, false);
    }
}

void Director::setNotificationNode(Node* node)
{
    KT_SAFE_RELEASE(_notificationNode);
    _notificationNode = node;
    KT_SAFE_RETAIN(_notificationNode);
}

Node* Director::getNotificationNode() const
{
    return _notificationNode;
}

// ---- statistics ---------------------------------------------------------------

void Director::createStatsLabel()
{
    if (_FPSLabel != nullptr || _textureCache == nullptr) {
        return;
    }
    // The pixel format is a program-wide default, so it is changed only while the small digit
    // texture is made. Both ways out below this point put the saved value back.
    const Texture2D::PixelFormat savedFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    Image* image = Image::poolNew();
    if (image == nullptr || !image->initWithImageData(kStatsDigitsPng, static_cast<ssize_t>(kStatsDigitsPngSize))) {
        if (image != nullptr) {
            image->release();
        }
        cpp_log("error", "Director: the statistics image cannot be decoded\n");
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }
    Texture2D* texture = _textureCache->addImage(image, kStatsImageKey);
    image->release();

    const float scale = _loop.pixelScale();
    LabelAtlas** slots[3] = {&_FPSLabel, &_drawnBatchesLabel, &_drawnVerticesLabel};
    const char* texts[3] = {"00.0", "000", "00000"};
    // The labels are made in turn and the loop stops at the first failure. A partial set is thrown
    // away after the loop, so the three pointers end up either all set or all null.
    for (int i = 0; i < 3; ++i) {
        auto* label = texture != nullptr ? LabelAtlas::create() : nullptr;
        if (label == nullptr) {
            break;
        }
        label->setIgnoreContentScaleFactor(true);
        if (!label->initWithString(texts[i], texture, kStatsCellWidth, kStatsCellHeight, '.')) {
            break;
        }
        // Keeps the label beyond the current turn's autorelease pool; releaseStatsLabels() gives
        // this reference back.
        label->retain();
        label->setScale(1.0f / scale);
        *slots[i] = label;
    }
    Texture2D::setDefaultAlphaPixelFormat(savedFormat);
    if (_FPSLabel == nullptr || _drawnBatchesLabel == nullptr || _drawnVerticesLabel == nullptr) {
        releaseStatsLabels();
        return;
    }
    // Rows are 22 pixels apart, turned into points and cut to a whole number: scale 1 gives 22,
    // scale 2 gives 11, scale 4 gives 5. From the bottom up they show frame rate, draw calls and
    // vertices.
    const int spacing = static_cast<int>(22 / scale);
    const Vec2 origin = getVisibleOrigin();
    _drawnVerticesLabel->setPosition(Vec2(0.0f, static_cast<float>(2 * spacing)) + origin);
    _drawnBatchesLabel->setPosition(Vec2(0.0f, static_cast<float>(spacing)) + origin);
    _FPSLabel->setPosition(origin);
}

void Director::releaseStatsLabels()
{
    KT_SAFE_RELEASE_NULL(_FPSLabel);
    KT_SAFE_RELEASE_NULL(_drawnBatchesLabel);
    KT_SAFE_RELEASE_NULL(_drawnVerticesLabel);
}

void Director::showStats()
{
    // Frames and time are counted even without labels, so the rate has a basis as soon as they
    // appear.
    ++_frames;
    _accumDt += _deltaTime;

    if (_FPSLabel == nullptr || _drawnBatchesLabel == nullptr || _drawnVerticesLabel == nullptr) {
        return;
    }

    char buffer[64];
    // The rate is averaged over slightly more than a tenth of a second to keep the figure
    // readable. With frames of 0.016 s the sum passes 0.1 at the seventh frame, 0.112 s, and 7 /
    // 0.112 shows 62.5.
    if (_accumDt > 0.1f) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0.0f;
        std::snprintf(buffer, sizeof buffer, "%.1f / %.3f  memory: %.1f sum: %d", _frameRate, _secondsPerFrame,
                      residentBytes() / 1024 / 1024, static_cast<int>(Ref::liveObjectCount.load()));
        _statsTexts[0] = buffer;
        _FPSLabel->setString(_statsTexts[0]);
    }

    const unsigned long batches = _renderer != nullptr ? static_cast<unsigned long>(_renderer->getDrawnBatches()) : 0;
    const unsigned long vertices = _renderer != nullptr ? static_cast<unsigned long>(_renderer->getDrawnVertices()) : 0;
    // The text is rebuilt only when the figure differs from the one last shown, which spares the
    // label work on frames that draw the same amount.
    if (batches != s_prevDrawnBatches) {
        std::snprintf(buffer, sizeof buffer, "GL calls:%6lu", batches);
        _statsTexts[1] = buffer;
        _drawnBatchesLabel->setString(_statsTexts[1]);
        s_prevDrawnBatches = batches;
    }
    if (vertices != s_prevDrawnVertices) {
        std::snprintf(buffer, sizeof buffer, "GL verts:%6lu", vertices);
        _statsTexts[2] = buffer;
        _drawnVerticesLabel->setString(_statsTexts[2]);
        s_prevDrawnVertices = vertices;
    }

    // The overlay is visited after the scene and the notification node and before render(), so it
    // goes out with the same frame. The identity matrix keeps it independent of any node's
    // transform.
    _drawnVerticesLabel->visit(_renderer, Mat4::IDENTITY, false);
    _drawnBatchesLabel->visit(_renderer, Mat4::IDENTITY, false);
    _FPSLabel->visit(_renderer, Mat4::IDENTITY, false);
}

void Director::calculateMPF()
{
    int64_t now = 0;
    if (!readClock(now)) {
        return;
    }
    // _lastUpdate was taken at the start of the frame, and drawScene() calls this after the swap,
    // so the figure covers the frame's work and the swap. showStats() prints it on a later frame.
    _secondsPerFrame = static_cast<float>(now - _lastUpdate) / 1000000.0f;
}

// ---- scenes -----------------------------------------------------------------------

void Director::pushSceneOnStack(Scene* scene)
{
    scene->retain();
    _sceneStack.push_back(scene);
}

void Director::popSceneFromStack()
{
    // The stack must not be empty. The entry leaves the stack before its release, so code run by
    // the scene's destructor does not meet a dying scene there.
    Scene* top = _sceneStack.back();
    _sceneStack.pop_back();
    top->release();
}

void Director::runWithScene(Scene* scene)
{
    if (scene == nullptr) {
        log("Director: runWithScene needs a scene");
        return;
    }
    _sendCleanupToScene = false;
    pushSceneOnStack(scene);
    // _nextScene takes no reference of its own; the stack entry just made keeps the scene alive
    // until setNextScene() retains it.
    _nextScene = scene;
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (scene == nullptr) {
        log("Director: pushScene needs a scene");
        return;
    }
    // The scene being covered stays on the stack and will return, so it must only exit, not be
    // cleaned up.
    _sendCleanupToScene = false;
    pushSceneOnStack(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (scene == nullptr) {
        log("Director: replaceScene needs a scene");
        return;
    }
    // Asking twice for the same pending scene is a no-op; going on would clean up the very scene
    // that is about to be shown.
    if (scene == _nextScene) {
        return;
    }
    // A scene still waiting to be shown is dropped for the new one. It gets its cleanup here,
    // because setNextScene() deals only with the scene that is running.
    if (_nextScene != nullptr) {
        if (_nextScene->isRunning()) {
            _nextScene->onExit();
        }
        _nextScene->cleanup();
        _nextScene = nullptr;
    }

    _sendCleanupToScene = true;
    if (_sceneStack.empty()) {
        // Nothing to replace: the scene simply goes on the stack.
        pushSceneOnStack(scene);
    } else {
        // Retaining first keeps the scene alive even when it is already the one on top, where the
        // release below could otherwise free it.
        scene->retain();
        Scene* old = _sceneStack.back();
        _sceneStack.back() = scene;
        old->release();
    }
    _nextScene = scene;
}

void Director::popScene()
{
    if (_sceneStack.empty()) {
        log("Director: popScene with no scene on the stack");
        return;
    }
    popSceneFromStack();
    if (_sceneStack.empty()) {
        // Popping the last scene ends the director, but only at the start of a later turn: the
        // caller may be running inside a scene or a scheduled function that the purge would
        // destroy.
        _purgeRequested = true;
    } else {
        _sendCleanupToScene = true;
        _nextScene = _sceneStack.back();
    }
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

void Director::popToSceneStackLevel(int level)
{
    if (level == 0) {
        _purgeRequested = true;
        return;
    }
    // A level at or above the current depth leaves everything alone, so going to the root with a
    // single scene on the stack does nothing.
    if (level < 0 || static_cast<size_t>(level) >= _sceneStack.size()) {
        return;
    }

    // The running scene is only taken off the stack; setNextScene() will exit it and clean it up.
    // Scenes between it and the target get both calls in the loop. With A, B, C, D stacked, D
    // running and level 2, D is popped, C is exited, cleaned up and popped, and B comes next.
    if (_sceneStack.back() == _runningScene) {
        popSceneFromStack();
    }
    while (_sceneStack.size() > static_cast<size_t>(level)) {
        Scene* current = _sceneStack.back();
        if (current->isRunning()) {
            current->onExit();
        }
        current->cleanup();
        popSceneFromStack();
    }

    _nextScene = _sceneStack.back();
    _sendCleanupToScene = true;
}

void Director::endToLua()
{
    _purgeRequested = true;
}

Scene* Director::getRunningScene() const
{
    return _runningScene;
}

void Director::setNextScene()
{
    // The old scene has exited completely before the new one enters, so the two are not active
    // together. It is cleaned up only when it was replaced or popped, not when another scene was
    // pushed over it.
    if (_runningScene != nullptr) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
    }
    if (_sendCleanupToScene && _runningScene != nullptr) {
        _runningScene->cleanup();
    }

    KT_SAFE_RELEASE(_runningScene);
    _runningScene = _nextScene;
    KT_SAFE_RETAIN(_runningScene);
    // Cleared before onEnter(), so that a scene which asks for another scene while entering has
    // its request kept for the next frame instead of wiped.
    _nextScene = nullptr;

    if (_runningScene != nullptr) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// ---- timing and drawing ---------------------------------------------------------

void Director::calculateDeltaTime()
{
    int64_t now = 0;
    if (!readClock(now)) {
        // _lastUpdate stays as it was, so the next successful reading covers the whole gap. Until
        // then the zero step makes drawScene() skip its turns.
        _deltaTime = 0.0f;
        return;
    }
    if (_nextDeltaTimeZero || !_lastUpdateValid) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        // Microseconds become seconds: a difference of 16,667 gives about 0.0167. A clock set
        // through setClock() could run backwards, so negative steps are cut to zero.
        _deltaTime = static_cast<float>(now - _lastUpdate) / 1000000.0f;
        if (_deltaTime < 0.0f) {
            _deltaTime = 0.0f;
        }
    }
    _lastUpdate = now;
    _lastUpdateValid = true;
}

void Director::clearFrame()
{
    // Depth and stencil share one packed buffer: cleared together they are a
    // plain fill, while clearing depth alone makes the driver keep every
    // pixel's stencil bits. A 2D frame writes neither unless something turns
    // the depth or stencil test on, so while nothing has (and the view keeps
    // its framebuffer between frames) they still hold what the last full
    // clear left and only the colour is cleared.
    const bool keeps = _openGLView != nullptr && _openGLView->keepsContentsBetweenFrames();
    if (keeps && !depthStencilMayBeDirty()) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        return;
    }
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Only a full clear that really reached all the bits may be remembered; otherwise the next
    // frame clears everything again.
    if (keeps && fullClearSettles()) {
        settleDepthStencil();
    }
}

bool Director::fullClearSettles()
{
    // The clear reached every depth and stencil bit, and nothing that stays
    // on will write them again.
    if (gl.IsEnabled(GL_DEPTH_TEST) || gl.IsEnabled(GL_STENCIL_TEST) || gl.IsEnabled(GL_SCISSOR_TEST)) {
        return false;
    }
    // A clear obeys the write masks, so a switched-off depth mask or a partly closed stencil mask
    // leaves old bits behind.
    GLboolean depthMask = GL_FALSE;
    gl.GetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLint frontMask = 0;
    GLint backMask = 0;
    gl.GetIntegerv(GL_STENCIL_WRITEMASK, &frontMask);
    gl.GetIntegerv(GL_STENCIL_BACK_WRITEMASK, &backMask);
    GLint stencilBits = 0;
    gl.GetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // Builds a mask with one bit for each stencil bit: 8 bits give 255 and none gives 0, which is
    // met by whatever mask is set. From 31 bits on, the shift would overflow a signed int, so all
    // ones are used.
    const GLint needed = stencilBits >= 31 ? -1 : (1 << stencilBits) - 1;
    return depthMask == GL_TRUE && (frontMask & needed) == needed && (backMask & needed) == needed;
}

void Director::drawScene()
{
    calculateDeltaTime();
    // The turn after a start or a resume has a zero step and ends here, before input, updates,
    // drawing and the swap. The picture already on screen simply stays for that turn.
    if (_deltaTime < FLT_EPSILON) {
        return;
    }

    if (_openGLView != nullptr) {
        _openGLView->pollInputEvents();
    }

    // While paused the scene is still drawn, but nothing scheduled runs, and that includes work
    // handed to the main thread through the scheduler.
    if (!_paused) {
        _loop.scheduler->update(_deltaTime);
        _loop.eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }

    clearFrame();

    // The switch follows the update, so a scene requested by a scheduled function is already drawn
    // in this frame. It also comes before the visit, so the scene does not change while it is
    // being walked.
    if (_nextScene != nullptr) {
        setNextScene();
    }

    // Paired with the popMatrix() below, so whatever the visits leave on top of the stack does not
    // carry over into the next frame.
    pushMatrix(MatrixStackType::MODELVIEW);

    if (_runningScene != nullptr) {
        _runningScene->visit(_renderer, Mat4::IDENTITY, false);
        _loop.eventDispatcher->dispatchEvent(_eventAfterVisit);
    }
    if (_notificationNode != nullptr) {
        _notificationNode->visit(_renderer, Mat4::IDENTITY, false);
    }
    if (_displayStats) {
        showStats();
    }

    if (_renderer != nullptr) {
        _renderer->render();
    }
    _loop.eventDispatcher->dispatchEvent(_eventAfterDraw);

    popMatrix(MatrixStackType::MODELVIEW);
    ++_loop.totalFrames;

    if (_openGLView != nullptr) {
        _openGLView->swapBuffers();
    }
    if (_displayStats) {
        calculateMPF();
    }
}

void Director::pause()
{
    // A second pause would save the slow paused interval as the old one, and resume() could then
    // no longer restore the real rate.
    if (_paused) {
        return;
    }
    _oldAnimationInterval = _loop.animationInterval;
    // A quarter of a second, so a paused game is drawn about four times a second.
    setAnimationInterval(1 / 4.0);
    _paused = true;
}

void Director::resume()
{
    if (!_paused) {
        return;
    }
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0.0f;
    // The next step counts as zero, so time spent paused does not reach actions and timers as one
    // jump.
    setNextDeltaTimeZero(true);
}

// ---- matrices -------------------------------------------------------------------

namespace {

// Guards the matrix calls against enum values outside the three stacks: the changing calls ignore
// them, and getMatrix() answers with the model-view matrix.
bool knownStack(MatrixStackType type)
{
    return type == MatrixStackType::MODELVIEW || type == MatrixStackType::PROJECTION ||
           type == MatrixStackType::TEXTURE;
}

} // namespace

void Director::pushMatrix(MatrixStackType type)
{
    if (knownStack(type)) {
        _matrixStack.pushMatrix(type);
    }
}

void Director::popMatrix(MatrixStackType type)
{
    if (knownStack(type)) {
        _matrixStack.popMatrix(type);
    }
}

void Director::loadIdentityMatrix(MatrixStackType type)
{
    if (knownStack(type)) {
        _matrixStack.loadIdentityMatrix(type);
    }
}

void Director::loadMatrix(MatrixStackType type, const Mat4& matrix)
{
    if (knownStack(type)) {
        _matrixStack.loadMatrix(type, matrix);
    }
}

void Director::multiplyMatrix(MatrixStackType type, const Mat4& matrix)
{
    if (knownStack(type)) {
        _matrixStack.multiplyMatrix(type, matrix);
    }
}

Mat4 Director::getMatrix(MatrixStackType type) const
{
    return _matrixStack.getMatrix(knownStack(type) ? type : MatrixStackType::MODELVIEW);
}

void Director::resetMatrixStack()
{
    _matrixStack.reset();
}

// ---- geometry -------------------------------------------------------------------

Size Director::getWinSizeInPixels() const
{
    return Size(_loop.winSize.width * _loop.contentScaleFactor, _loop.winSize.height * _loop.contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView != nullptr ? _openGLView->getVisibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView != nullptr ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

float Director::getZEye() const
{
    // About half the height divided by the tangent of 30 degrees, the distance at which a 60
    // degree view just spans the window height.
    return _loop.winSize.height / 1.1566f;
}

Vec2 Director::convertToGL(const Vec2& point) const
{
    const Mat4 transform = getMatrix(MatrixStackType::PROJECTION) * getMatrix(MatrixStackType::MODELVIEW);
    // The depth at which the origin ends up after projection. Using it for the touched point
    // places the result in the plane z = 0 instead of somewhere along the line of sight.
    const float zClip = transform.m[14] / transform.m[15];

    const Size size = _openGLView != nullptr ? _openGLView->getDesignResolutionSize() : _loop.winSize;
    // Screen points become clip coordinates from -1 to 1, with y turned over because the view
    // counts downwards. On a 480 by 320 view the point (240, 80) becomes (0, 0.5), which the 2D
    // projection with an identity model-view maps back to (240, 240).
    const Vec4 clip(2.0f * point.x / size.width - 1.0f, 1.0f - 2.0f * point.y / size.height, zClip, 1.0f);

    const Mat4 inverse = transform.getInversed();
    Vec4 glCoord;
    inverse.transformVector(clip, &glCoord);
    // Under a perspective projection the inverse leaves a w other than 1, so the division is
    // needed to get real coordinates.
    return Vec2(glCoord.x / glCoord.w, glCoord.y / glCoord.w);
}

Vec2 Director::convertToUI(const Vec2& point) const
{
    const Mat4 transform = getMatrix(MatrixStackType::PROJECTION) * getMatrix(MatrixStackType::MODELVIEW);
    Vec4 clip(point.x, point.y, 0.0f, 1.0f);
    Vec4 result;
    transform.transformVector(clip, &result);
    result.x /= result.w;
    result.y /= result.w;

    const Size size = _openGLView != nullptr ? _openGLView->getDesignResolutionSize() : _loop.winSize;
    // The way back from convertToGL(), for points in the plane z = 0. On a 480 by 320 view in 2D,
    // (240, 240) projects to (0, 0.5), and 320 * (0.5 - 0.25) gives y = 80 again.
    const double x = static_cast<double>(size.width) * (static_cast<double>(result.x) * 0.5 + 0.5);
    const double y = static_cast<double>(size.height) * (0.5 - static_cast<double>(result.y) * 0.5);
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

// ---- caches -----------------------------------------------------------------------

void Director::purgeCachedData()
{
    // Holders go before what they hold: font caches and unused sprite frames are dropped first, so
    // textures only they were using can be removed in the same call.
    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    if (_openGLView != nullptr) {
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
        if (_textureCache != nullptr) {
            _textureCache->removeUnusedTextures();
            log("%s\n", _textureCache->getCachedTextureInfo().c_str());
        }
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

void Director::purgeDirector()
{
    // Scheduled functions and event delivery stop first, so neither runs against scenes and caches
    // that are being taken apart below.
    _loop.scheduler->unscheduleAll();
    _loop.eventDispatcher->setEnabled(false);

    if (_runningScene != nullptr) {
        // The running scene gets its exit and cleanup while the caches, the file utilities and the
        // view still exist.
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;

    while (!_sceneStack.empty()) {
        popSceneFromStack();
    }

    stopAnimation();
    releaseStatsLabels();

    FontFNT::purgeCachedData();
    FontFreeType::shutdownFreeType();
    DrawPrimitives::free();
    // Joins the armature loading thread, which reads through the file utilities.
    kitestudio::DataReaderHelper::purge();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    // The loading thread reads through the file utilities and the
    // configuration: it ends before they do.
    if (_textureCache != nullptr) {
        _textureCache->waitForQuit();
    }
    FileUtils::destroyInstance();
    Configuration::destroyInstance();
    GL::invalidateStateCache();
    resetMatrixStack();
    if (TextureCache::getInstance() == _textureCache) {
        TextureCache::setCurrent(nullptr);
    }
    KT_SAFE_RELEASE_NULL(_textureCache);

    if (_openGLView != nullptr) {
        // end() comes before detachView(), while the end listener set in attachView() is still in
        // place.
        _openGLView->end();
        detachView(_openGLView);
        KT_SAFE_RELEASE_NULL(_openGLView);
    }

    // Drops the reference from getInstance(). When it is the last one the destructor runs here, so
    // nothing after this line or in the callers may touch the director.
    release();
}

// ---- the display-link director ------------------------------------------------------

void DisplayLinkDirector::runTurn()
{
    if (_purgeRequested) {
        // Cleared before the purge, because the object may no longer exist afterwards.
        _purgeRequested = false;
        purgeDirector();  // destroys this director
    } else if (!_invalid) {
        drawScene();
        if (AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool()) {
            // Autoreleased objects live until the end of the turn that made them. A stopped
            // director neither draws nor empties the pool.
            pool->clear();
        }
    }
}

void DisplayLinkDirector::mainLoop()
{
    CrashGuard::runTurn([this]() { runTurn(); });
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    if (!acceptAnimationInterval(interval, "Director::setAnimationInterval")) {
        return;
    }
    _loop.animationInterval = interval;
    // A running loop is restarted so that the application receives the new interval, at the price
    // of one turn with a zero step. A stopped one only keeps the value for its next start.
    if (!_invalid) {
        stopAnimation();
        startAnimation();
    }
}

void DisplayLinkDirector::startAnimation()
{
    int64_t now = 0;
    if (readClock(now)) {
        _lastUpdate = now;
        _lastUpdateValid = true;
    }
    _invalid = false;
    if (Application* application = Application::getInstance()) {
        application->setAnimationInterval(_loop.animationInterval);
    }
    // The time before the start must not count as a frame step, so the first turn measures zero
    // and drawScene() skips it.
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::stopAnimation()
{
    // Only raises a flag: the application may go on calling mainLoop(), whose turns then do
    // nothing until startAnimation(). A requested purge is still carried out.
    _invalid = true;
}

// ---- compatibility matrix calls ------------------------------------------------------

void kmGLPushMatrix()
{
    // These free functions work on the shared director's model-view stack, and through
    // getInstance() they create the director if there is none yet.
    Director::getInstance()->pushMatrix(MatrixStackType::MODELVIEW);
}

void kmGLPopMatrix()
{
    Director::getInstance()->popMatrix(MatrixStackType::MODELVIEW);
}

void kmGLLoadMatrix(const Mat4& matrix)
{
    Director::getInstance()->loadMatrix(MatrixStackType::MODELVIEW, matrix);
}

void kmGLTranslatef(float x, float y, float z)
{
    Mat4 translation;
    Mat4::createTranslation(x, y, z, &translation);
    // Multiplies onto the top matrix, so the translation adds to what is already there, unlike
    // kmGLLoadMatrix(), which replaces it.
    Director::getInstance()->multiplyMatrix(MatrixStackType::MODELVIEW, translation);
}

} // namespace kite
