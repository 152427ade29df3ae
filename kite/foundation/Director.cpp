/*
 * Drives the frame. Each mainLoop call runs one guarded turn that either purges the director or
 * updates the scheduler, switches scenes, visits the running scene, renders and presents. The
 * scene calls work on the stack and on _nextScene, and the running scene changes later, inside
 * drawScene. Rendering, views and caches are reached through DirectorParts, which init fetches, so
 * the parts must be set before the first getInstance. Ending the program is likewise a flag that
 * the next turn acts on, because the purge gives up the director itself.
 */
#include "kite/foundation/Director.h"

#include "kite/foundation/ActionManagerBase.h"
#include "kite/foundation/Configuration.h"
#include "kite/foundation/Console.h"
#include "kite/foundation/CrashGuard.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"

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

Director* s_sharedDirector = nullptr;

// An empty set of parts stands in when none were set, so getParts has no null result and callers
// need no check.
DirectorParts& noParts()
{
    static DirectorParts parts;
    return parts;
}

DirectorParts* s_parts = nullptr;
std::function<void()> s_armaturePurge;
DisplayLinkDirector::IntervalSink s_intervalSink = nullptr;

bool monotonicMicroseconds(int64_t& microseconds)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    // For example, 2 s and 500000000 ns give 2000000 + 500000 = 2500000 microseconds.
    microseconds = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return true;
}

// A local static is built on first use, so the default clock is there even for a call made during
// static initialization.
Director::Clock& clock()
{
    static Director::Clock c = monotonicMicroseconds;
    return c;
}

// An empty clock function counts as a failed reading. calculateDeltaTime then gives 0, and
// drawScene draws nothing.
bool readClock(int64_t& microseconds)
{
    const Director::Clock& c = clock();
    return c ? c(microseconds) : false;
}

// Uses peekInstance so that converting a touch does not create a director; without one the point
// comes back unchanged.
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
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    if (read != 2) {
        return 0.0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    // The second figure in statm counts resident pages, not bytes: 25600 pages of 4096 bytes are
    // 104857600 bytes, which showStats prints as 100.0 after dividing by 1024 twice.
    return page > 0 ? static_cast<double>(resident) * static_cast<double>(page) : 0.0;
}

// The draw-call and vertex figures last shown, program-wide.
unsigned long s_prevDrawnBatches = 0;
unsigned long s_prevDrawnVertices = 0;

} // namespace

// ---- singleton and parts ----------------------------------------------------

Director* Director::getInstance()
{
    // The shared pointer is set before init runs, so code that init calls and that asks for the
    // director gets this object and does not start a second one.
    if (s_sharedDirector == nullptr) {
        s_sharedDirector = new DisplayLinkDirector();
        s_sharedDirector->init();
    }
    return s_sharedDirector;
}

Director* Director::peekInstance()
{
    return s_sharedDirector;
}

// A director copies this pointer in init and still calls through it in its destructor. The parts
// must therefore outlive the director, and a later change does not reach the _parts of one that
// already exists.
void Director::setParts(DirectorParts* parts)
{
    s_parts = parts;
}

DirectorParts* Director::getParts()
{
    return s_parts != nullptr ? s_parts : &noParts();
}

void Director::setArmatureDataPurge(std::function<void()> purge)
{
    s_armaturePurge = std::move(purge);
}

void Director::setClock(Clock c)
{
    clock() = std::move(c);
}

Director::Director() = default;

bool Director::init()
{
    _parts = getParts();
    setDefaultValues();

    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    _sceneStack.reserve(15);
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    _totalFrames = _frames = 0;
    _lastUpdateValid = false;
    _paused = false;
    _purgeRequested = false;
    _winSize = Size::ZERO;
    _openGLView = nullptr;
    _contentScaleFactor = 1.0f;

    _scheduler = new Scheduler();
    _actionManager = _parts->createActionManager();
    if (_actionManager != nullptr) {
        ActionManagerBase* manager = _actionManager;
        // The callback holds a bare pointer to the manager, so the entry has to be gone before the
        // manager is. The destructor unschedules it by this same target before releasing either
        // object.
        _scheduler->schedulePerFrame([manager](float dt) { manager->update(dt); }, manager,
                                     Scheduler::PRIORITY_SYSTEM, false);
    }

    _eventDispatcher = new EventDispatcher();
    // The provider reads _runningScene at each call, so it stays right across scene changes. It
    // captures this director, and others may hold the dispatcher longer, which is why the
    // destructor resets it.
    _eventDispatcher->setRunningSceneProvider([this]() -> EventNode* { return _runningScene; });

    // The four events are built once and dispatched again and again, so a frame needs no new event
    // object. Each carries the director as user data, and the destructor deletes them.
    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    _textureCache = _parts->createTextureCache();
    resetMatrixStack();
    _renderer = _parts->createRenderer();
    _console = new Console();
    _console->setHost(_parts->consoleHost());

    Touch::setViewToGLConverter(viewToGL);
    // Reported last, when the scheduler, dispatcher, renderer and console are in place for the
    // parts to use.
    _parts->directorCreated(this);
    return true;
}

Director::~Director()
{
    _parts->directorDestroyed(this);
    Touch::setViewToGLConverter(nullptr);

    releaseStatsLabels();
    KT_SAFE_RELEASE(_runningScene);
    KT_SAFE_RELEASE(_notificationNode);
    for (SceneGraphNode* scene : _sceneStack) {
        scene->release();
    }
    _sceneStack.clear();
    if (_scheduler != nullptr && _actionManager != nullptr) {
        _scheduler->unscheduleUpdate(_actionManager);
    }
    KT_SAFE_RELEASE(_scheduler);
    KT_SAFE_RELEASE(_actionManager);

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
        _textureCache->stopLoadingThread();
        _textureCache->release();
    }
    if (_openGLView != nullptr) {
        _parts->viewDetached(this, _openGLView);
        KT_SAFE_RELEASE_NULL(_openGLView);
    }

    if (_eventDispatcher != nullptr) {
        _eventDispatcher->setRunningSceneProvider(nullptr);
        _eventDispatcher->release();
    }

    // This ends the autorelease pools too, so runTurn clears the pool only on its drawing branch
    // and not after a purge.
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
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // 60.
    if (!(fps > 0.0)) {
        fps = 60.0;  // no interval from zero, a negative rate or a text
    }
    _oldAnimationInterval = _animationInterval = 1.0 / fps;

    _displayStats = config->getValue("kite.display_fps", Value(false)).asBool();

    const std::string projection = config->getValue("kite.gl.projection", Value("3d")).asString();
    if (projection == "3d") {
        _projection = Projection::_3D;
    } else if (projection == "2d") {
        _projection = Projection::_2D;
    } else if (projection == "custom") {
        _projection = Projection::CUSTOM;
    } else {
        _projection = Projection::_3D;
    }

    const std::string pixelFormat =
        config->getValue("kite.texture.pixel_format_for_png", Value("rgba8888")).asString();
    const bool pvrPremultiplied =
        config->getValue("kite.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool();
    getParts()->setTextureDefaults(pixelFormat, pvrPremultiplied);
}

// Makes `view` the current GL view. Giving the current view again does nothing, and an unknown
// view is refused with the old one kept. Null detaches the old view but leaves _winSize as it was.
void Director::setOpenGLView(GLView* view)
{
    GLViewBase* base = view != nullptr ? _parts->viewOfGLView(view) : nullptr;
    if (base == _openGLView) {
        return;
    }
    if (view != nullptr && base == nullptr) {
        log("Director: the view given is not a GL view the engine knows");
        return;
    }
    // Reads the driver's facts, so the new view's GL context has to be current by the time this
    // method is called.
    _parts->gatherGPUInfo();

    if (_openGLView != nullptr) {
        _parts->viewDetached(this, _openGLView);
        _openGLView->release();
    }
    _openGLView = base;
    KT_SAFE_RETAIN(_openGLView);

    if (_openGLView != nullptr) {
        _parts->viewAttached(this, _openGLView);
        // The size must be known before setGLDefaultValues, whose setProjection call builds its
        // matrices from _winSize. With a size of zero the aspect ratio would be 0 / 0.
        _winSize = _openGLView->designResolutionSize();
        setGLDefaultValues();
    }
    if (_renderer != nullptr) {
        _renderer->initGLView();
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->setEnabled(true);
    }
}

GLView* Director::getOpenGLView() const
{
    return _openGLView != nullptr ? _openGLView->asGLView() : nullptr;
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    // Applies the stored projection again to rebuild the matrices for the present _winSize; this
    // also sends the projection event.
    setProjection(_projection);
    _parts->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Director::setAlphaBlending(bool on)
{
    _parts->setAlphaBlending(on);
}

void Director::setDepthTest(bool on)
{
    _parts->setDepthTest(on);
}

void Director::setProjection(Projection projection)
{
    const Size size = _winSize;
    if (_openGLView != nullptr) {
        _openGLView->setViewportInPoints(0, 0, size.width, size.height);
    }

    switch (projection) {
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 perspective;
        Mat4 lookAt;
        // The far plane lies half a screen height behind the plane z = 0. For 960 x 640 the aspect
        // ratio is 1.5, the eye stands at about 553.3 and the far plane is about 873.3 away from
        // it.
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
        // One unit is one point, with the origin at the lower left and room for depths up to 1024
        // on either side of zero.
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthographic);
        loadIdentityMatrix(MatrixStackType::PROJECTION);
        multiplyMatrix(MatrixStackType::PROJECTION, orthographic);
        loadIdentityMatrix(MatrixStackType::MODELVIEW);
        break;
    }
    // CUSTOM loads no matrix, so the stacks keep what they hold. The event below is still sent,
    // and a listener can load matrices of its own.
    default:
        break;
    }

    _projection = projection;
    _parts->projectionChanged();
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->dispatchEvent(_eventProjectionChanged);
    }
}

void Director::setViewport()
{
    if (_openGLView != nullptr) {
        _openGLView->setViewportInPoints(0, 0, _winSize.width, _winSize.height);
    }
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor != _contentScaleFactor) {
        _contentScaleFactor = scaleFactor;
    }
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (_scheduler != scheduler) {
        // The new scheduler is retained before the old one is released, in case the old one held
        // the last other reference to it.
        KT_SAFE_RETAIN(scheduler);
        KT_SAFE_RELEASE(_scheduler);
        _scheduler = scheduler;
    }
}

void Director::setActionManager(ActionManager* actionManager)
{
    ActionManagerBase* base = actionManager != nullptr ? _parts->baseOfActionManager(actionManager) : nullptr;
    if (actionManager != nullptr && base == nullptr) {
        log("Director: the action manager given is not one the engine knows");
        return;
    }
    if (_actionManager != base) {
        KT_SAFE_RETAIN(base);
        KT_SAFE_RELEASE(_actionManager);
        _actionManager = base;
    }
}

ActionManager* Director::getActionManager() const
{
    return _actionManager != nullptr ? _parts->actionManagerOfBase(_actionManager) : nullptr;
}

TextureCache* Director::getTextureCache() const
{
    return _textureCache != nullptr ? _textureCache->asTextureCache() : nullptr;
}

Renderer* Director::getRenderer() const
{
    return _renderer != nullptr ? _renderer->asRenderer() : nullptr;
}

void Director::setNotificationNode(Node* node)
{
    SceneGraphNode* graphNode = node != nullptr ? _parts->nodeOfNode(node) : nullptr;
    KT_SAFE_RELEASE(_notificationNode);
    _notificationNode = graphNode;
    KT_SAFE_RETAIN(_notificationNode);
}

Node* Director::getNotificationNode() const
{
    return _notificationNode != nullptr ? _parts->nodeOfGraphNode(_notificationNode) : nullptr;
}

// ---- statistics ---------------------------------------------------------------

void Director::createStatsLabel()
{
    if (_FPSLabel != nullptr) {
        return;
    }
    _parts->createStatsLabels(_contentScaleFactor, getVisibleOrigin(), &_FPSLabel, &_drawnBatchesLabel,
                              &_drawnVerticesLabel);
    // All three labels or none: a partial set is released, so showStats can rely on the three
    // being there together and a later call tries again from the start.
    if (_FPSLabel == nullptr || _drawnBatchesLabel == nullptr || _drawnVerticesLabel == nullptr) {
        releaseStatsLabels();
    }
}

void Director::releaseStatsLabels()
{
    KT_SAFE_RELEASE_NULL(_FPSLabel);
    KT_SAFE_RELEASE_NULL(_drawnBatchesLabel);
    KT_SAFE_RELEASE_NULL(_drawnVerticesLabel);
}

void Director::showStats()
{
    // Frames and time are counted even while the labels are missing, so the rate has data as soon
    // as they appear.
    ++_frames;
    _accumDt += _deltaTime;

    if (_FPSLabel == nullptr || _drawnBatchesLabel == nullptr || _drawnVerticesLabel == nullptr) {
        return;
    }

    char buffer[64];
    // The rate is an average over a little more than a tenth of a second, which keeps the text
    // readable. At 0.03 s a frame the fourth frame brings the sum to 0.12, and 4 / 0.12 shows as
    // 33.3.
    if (_accumDt > 0.1f) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0.0f;
        std::snprintf(buffer, sizeof buffer, "%.1f / %.3f  memory: %.1f sum: %d", _frameRate, _secondsPerFrame,
                      residentBytes() / 1024 / 1024, static_cast<int>(Ref::liveObjectCount.load()));
        _statsTexts[0] = buffer;
        _parts->setStatsLabelText(_FPSLabel, _statsTexts[0]);
    }

    const unsigned long batches = _renderer != nullptr ? static_cast<unsigned long>(_renderer->getDrawnBatches()) : 0;
    const unsigned long vertices = _renderer != nullptr ? static_cast<unsigned long>(_renderer->getDrawnVertices()) : 0;
    // The text is set again only when the figure changed, which spares the label a needless update
    // on frames that draw the same amount.
    if (batches != s_prevDrawnBatches) {
        std::snprintf(buffer, sizeof buffer, "GL calls:%6lu", batches);
        _statsTexts[1] = buffer;
        _parts->setStatsLabelText(_drawnBatchesLabel, _statsTexts[1]);
        s_prevDrawnBatches = batches;
    }
    if (vertices != s_prevDrawnVertices) {
        std::snprintf(buffer, sizeof buffer, "GL verts:%6lu", vertices);
        _statsTexts[2] = buffer;
        _parts->setStatsLabelText(_drawnVerticesLabel, _statsTexts[2]);
        s_prevDrawnVertices = vertices;
    }

    Renderer* renderer = getRenderer();
    // The labels belong to no scene, so they are visited by hand. drawScene calls this before the
    // renderer's render call so that they appear in the same frame.
    _drawnVerticesLabel->visit(renderer, Mat4::IDENTITY, false);
    _drawnBatchesLabel->visit(renderer, Mat4::IDENTITY, false);
    _FPSLabel->visit(renderer, Mat4::IDENTITY, false);
}

void Director::calculateMPF()
{
    int64_t now = 0;
    if (!readClock(now)) {
        return;
    }
    // _lastUpdate was set at the start of this frame and drawScene calls this after present, so
    // the result is the time spent on the frame, not the gap between frames. 8000 microseconds
    // give 0.008.
    _secondsPerFrame = static_cast<float>(now - _lastUpdate) / 1000000.0f;
}

// ---- scenes -----------------------------------------------------------------------

SceneGraphNode* Director::nodeOf(Scene* scene) const
{
    return scene != nullptr ? _parts->nodeOfScene(scene) : nullptr;
}

Scene* Director::sceneOf(SceneGraphNode* node) const
{
    return node != nullptr ? _parts->sceneOfNode(node) : nullptr;
}

// The stack holds one reference to each of its entries; popSceneNode gives it back.
void Director::pushSceneNode(SceneGraphNode* node)
{
    node->retain();
    _sceneStack.push_back(node);
}

void Director::popSceneNode()
{
    // The stack must not be empty here, so callers check first. The entry leaves the stack before
    // the release, so code run by the scene's destruction no longer finds it there.
    SceneGraphNode* top = _sceneStack.back();
    _sceneStack.pop_back();
    top->release();
}

SceneGraphNode* Director::topSceneNode() const
{
    return _sceneStack.empty() ? nullptr : _sceneStack.back();
}

void Director::runWithScene(Scene* scene)
{
    SceneGraphNode* node = nodeOf(scene);
    if (node == nullptr) {
        log("Director: runWithScene needs a scene");
        return;
    }
    _sendCleanupToScene = false;
    pushSceneNode(node);
    // _nextScene holds no reference of its own. The one on the stack keeps the scene alive until
    // setNextScene retains it.
    _nextScene = node;
    // Starting makes the next delta zero, and drawScene returns early on a zero delta. The scene
    // therefore enters on the second turn, not the first.
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    SceneGraphNode* node = nodeOf(scene);
    if (node == nullptr) {
        log("Director: pushScene needs a scene");
        return;
    }
    // The scene being covered stays on the stack and must keep its actions and schedules for its
    // return, so it exits without a cleanup.
    _sendCleanupToScene = false;
    pushSceneNode(node);
    _nextScene = node;
}

void Director::replaceScene(Scene* scene)
{
    SceneGraphNode* node = nodeOf(scene);
    if (node == nullptr) {
        log("Director: replaceScene needs a scene");
        return;
    }
    if (node == _nextScene) {
        return;
    }
    // A scene still waiting for its turn is dropped here. setNextScene will not see it any more,
    // so its exit, if it is running, and its cleanup have to happen now.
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
        pushSceneNode(node);
    } else {
        // Retaining before the release keeps the scene alive when the one given is already on top
        // of the stack.
        node->retain();
        SceneGraphNode* old = _sceneStack.back();
        _sceneStack.back() = node;
        old->release();
    }
    _nextScene = node;
}

void Director::popScene()
{
    if (_sceneStack.empty()) {
        log("Director: popScene with no scene on the stack");
        return;
    }
    // Only the stack lets go here; the running scene survives on the director's own reference
    // until setNextScene. With A, B on the stack and B running, A becomes the next scene and B is
    // exited and cleaned up at the switch. Popping the last scene requests the end of the director
    // instead.
    popSceneNode();
    if (_sceneStack.empty()) {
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
    // A stack that is already at or below the level is left alone, so from here on the level is at
    // least 1 and below the stack's size.
    if (level < 0 || static_cast<size_t>(level) >= _sceneStack.size()) {
        return;
    }

    // The running scene is only taken off the stack, because setNextScene will exit it and clean
    // it up. With A, B, C stacked, C running and level 1, C is popped here, the loop cleans up and
    // pops B, and A becomes the next scene.
    if (_sceneStack.back() == _runningScene) {
        popSceneNode();
    }
    while (_sceneStack.size() > static_cast<size_t>(level)) {
        SceneGraphNode* current = _sceneStack.back();
        if (current->isRunning()) {
            current->onExit();
        }
        current->cleanup();
        popSceneNode();
    }

    _nextScene = _sceneStack.back();
    _sendCleanupToScene = true;
}

// Only sets the flag. Purging at once would release the director under a caller that may be
// running inside one of its frames.
void Director::endFromScript()
{
    _purgeRequested = true;
}

Scene* Director::getRunningScene() const
{
    return sceneOf(_runningScene);
}

// Makes _nextScene the running scene. The old scene goes through both exit calls, and a cleanup if
// one was asked for, before the new one enters, so the two do not run side by side.
void Director::setNextScene()
{
    if (_runningScene != nullptr) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
    }
    if (_sendCleanupToScene && _runningScene != nullptr) {
        _runningScene->cleanup();
    }

    KT_SAFE_RELEASE(_runningScene);
    _runningScene = _nextScene;
    // From here the director holds its own reference, so the scene stays alive while it runs even
    // after it has been taken off the stack.
    KT_SAFE_RETAIN(_runningScene);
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
        // The time base is left untouched, so the next successful reading also covers the time of
        // the failed one.
        _deltaTime = 0.0f;
        return;
    }
    // A start or a resume yields one zero delta. The base still moves to now below, so the
    // following frame measures from this one and the idle time is never handed to the scheduler.
    if (_nextDeltaTimeZero || !_lastUpdateValid) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        _deltaTime = static_cast<float>(now - _lastUpdate) / 1000000.0f;
        // A clock given through setClock may step backwards; time must not run backwards for the
        // scheduler.
        if (_deltaTime < 0.0f) {
            _deltaTime = 0.0f;
        }
    }
    _lastUpdate = now;
    _lastUpdateValid = true;
}

void Director::drawScene()
{
    calculateDeltaTime();
    // A zero delta skips the whole frame, including input and a waiting scene change. The bound is
    // about 0.00000012 s, so a step of a single microsecond already draws.
    if (_deltaTime < FLT_EPSILON) {
        return;
    }

    if (_openGLView != nullptr) {
        _openGLView->pollInput();
    }

    // A paused director stops only the scheduler and the after-update event. Input, scene changes
    // and drawing go on.
    if (!_paused) {
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }

    _parts->clearBuffers();

    // Switching after the update lets a scene requested by a scheduled callback appear in this
    // same frame, and no scene is replaced while it is being visited.
    if (_nextScene != nullptr) {
        setNextScene();
    }

    // Paired with the popMatrix below, so the modelview stack ends the frame at the depth it had
    // before.
    pushMatrix(MatrixStackType::MODELVIEW);

    Renderer* renderer = getRenderer();
    if (_runningScene != nullptr) {
        _runningScene->visit(renderer, Mat4::IDENTITY, false);
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }
    if (_notificationNode != nullptr) {
        _notificationNode->visit(renderer, Mat4::IDENTITY, false);
    }
    if (_displayStats) {
        showStats();
    }

    if (_renderer != nullptr) {
        _renderer->render();
    }
    _eventDispatcher->dispatchEvent(_eventAfterDraw);

    popMatrix(MatrixStackType::MODELVIEW);
    ++_totalFrames;

    if (_openGLView != nullptr) {
        _openGLView->present();
    }
    if (_displayStats) {
        calculateMPF();
    }
}

void Director::pause()
{
    // A second pause would otherwise save the slow interval of 0.25 s as the one to return to.
    if (_paused) {
        return;
    }
    _oldAnimationInterval = _animationInterval;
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
    // While the animation is stopped, setAnimationInterval only stores the number, so the zero
    // delta is asked for here as well. It keeps the wait since the last slow frame out of the
    // scheduler's next step.
    setNextDeltaTimeZero(true);
}

// ---- matrices -------------------------------------------------------------------

namespace {

// Guards against values cast to the enum that name no stack. The changing calls ignore them, and
// getMatrix answers with the modelview matrix.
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
    return Size(_winSize.width * _contentScaleFactor, _winSize.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView != nullptr ? _openGLView->visibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView != nullptr ? _openGLView->visibleOrigin() : Vec2::ZERO;
}

float Director::getZEye() const
{
    // With the 60 degree view angle of setProjection this distance makes the plane z = 0 just
    // about fill the screen. A height of 640 gives 553.3, and 2 x 553.3 x tan(30 degrees) is about
    // 639, so one unit there is nearly one point.
    return _winSize.height / 1.1566f;
}

Vec2 Director::convertToGL(const Vec2& point) const
{
    const Mat4 transform = getMatrix(MatrixStackType::PROJECTION) * getMatrix(MatrixStackType::MODELVIEW);
    // The depth at which the origin lands after projection. A flat screen point has no depth of
    // its own, so it is given this one to be mapped back onto the plane z = 0.
    const float zClip = transform.m[14] / transform.m[15];

    const Size size = _openGLView != nullptr ? _openGLView->designResolutionSize() : _winSize;
    // Screen coordinates grow downwards and clip coordinates upwards, hence the flipped y. On 960
    // x 640 the point (240, 160) becomes (-0.5, 0.5), which the 2D projection with an identity
    // modelview maps back to (240, 480).
    const Vec4 clip(2.0f * point.x / size.width - 1.0f, 1.0f - 2.0f * point.y / size.height, zClip, 1.0f);

    const Mat4 inverse = transform.getInversed();
    Vec4 glCoord;
    inverse.transformVector(clip, &glCoord);
    // Under a perspective projection w is not 1, so the division is needed to get back to points.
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

    const Size size = _openGLView != nullptr ? _openGLView->designResolutionSize() : _winSize;
    // Takes the clip range from -1 to 1 back to the screen and flips y. On 960 x 640 a clip
    // position of (-0.5, 0.5) gives x = 960 x 0.25 = 240 and y = 640 x 0.25 = 160, the reverse of
    // convertToGL.
    const double x = static_cast<double>(size.width) * (static_cast<double>(result.x) * 0.5 + 0.5);
    const double y = static_cast<double>(size.height) * (0.5 - static_cast<double>(result.y) * 0.5);
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

// ---- caches -----------------------------------------------------------------------

void Director::purgeCachedData()
{
    _parts->purgeFontCaches();
    if (_openGLView != nullptr) {
        // Frames go before textures, since a cached frame may be what keeps a texture in use.
        _parts->removeUnusedSpriteFrames();
        if (_textureCache != nullptr) {
            _textureCache->removeUnusedTextures();
            log("%s\n", _textureCache->describeCachedTextures().c_str());
        }
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

void Director::purgeDirector()
{
    // Callbacks and events are shut off first, so that neither the scheduler nor the dispatcher
    // calls into scenes while they are being taken apart.
    _scheduler->unscheduleAll();
    _eventDispatcher->setEnabled(false);

    if (_runningScene != nullptr) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;

    while (!_sceneStack.empty()) {
        popSceneNode();
    }

    stopAnimation();
    releaseStatsLabels();

    _parts->destroyFontCaches();
    _parts->destroyDrawingPrimitives();
    if (s_armaturePurge) {
        s_armaturePurge();
    }
    _parts->destroySpriteCaches();
    _parts->destroyProgramCaches();
    // The loading thread reads through the file utilities and the
    // configuration: it ends before they do.
    if (_textureCache != nullptr) {
        _textureCache->stopLoadingThread();
    }
    FileUtils::destroyInstance();
    Configuration::destroyInstance();
    _parts->invalidateStateCache();
    resetMatrixStack();
    // Set to null here so that the destructor skips its own stop and release of the cache.
    KT_SAFE_RELEASE_NULL(_textureCache);

    if (_openGLView != nullptr) {
        _openGLView->endView();
        _parts->viewDetached(this, _openGLView);
        KT_SAFE_RELEASE_NULL(_openGLView);
    }

    // Gives up the reference held since getInstance created the director. If it was the last one
    // the destructor runs right here, so no member may be touched afterwards.
    release();
}

// ---- the display-link director ------------------------------------------------------

void DisplayLinkDirector::setAnimationIntervalSink(IntervalSink sink)
{
    s_intervalSink = sink;
}

void DisplayLinkDirector::runTurn()
{
    // Checked before _invalid, so an end requested while the animation is stopped still takes
    // place. The flag is cleared first because the object may be gone once purgeDirector returns.
    if (_purgeRequested) {
        _purgeRequested = false;
        purgeDirector();  // destroys this director
    } else if (!_invalid) {
        drawScene();
        if (AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool()) {
            // Objects autoreleased during a frame live until this point, after the frame has been
            // presented.
            pool->clear();
        }
    }
}

void DisplayLinkDirector::mainLoop()
{
    // The result is not needed: a turn cut short by a fault is already logged, and the next call
    // simply starts a new one.
    CrashGuard::runTurn([this]() { runTurn(); });
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    _animationInterval = interval;
    // A running animation is restarted so that the sink learns the new interval. A stopped one
    // stays stopped, and startAnimation passes the stored value on later.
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
    if (s_intervalSink != nullptr) {
        s_intervalSink(_animationInterval);
    }
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::stopAnimation()
{
    // Only marks the loop as idle. Turns may still be called, and they draw nothing until
    // startAnimation clears the flag.
    _invalid = true;
}

// ---- compatibility matrix calls ------------------------------------------------------

void kmGLPushMatrix()
{
    // These calls go through getInstance, so the first of them creates the director when there is
    // none yet.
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
    // Multiplies onto the top of the stack, so the shift adds to the present transform, where
    // kmGLLoadMatrix replaces it.
    Director::getInstance()->multiplyMatrix(MatrixStackType::MODELVIEW, translation);
}

} // namespace kite
