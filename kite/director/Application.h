#pragma once
// The engine's application object and its frame driver.
//
// The client derives its application from Application and implements the
// launch and the background/foreground hooks. run() launches and, when the
// launch succeeds, starts the frame driver. The frame driver (KTDirectorCaller)
// stands in for the screen's display link: a virtual 60 Hz refresh from a
// monotonic clock, on which the director's main loop runs every `interval`
// refreshes, interval = trunc(animation interval x 60), at least 1. The
// process drives the refreshes with KTDirectorCaller::runLoop; tests inject
// the clock and the sleep, or step refreshes by hand. In fixed step the
// refreshes follow one another without waiting and each main-loop call
// advances the director's clock by the animation interval.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace kite {

// The animation intervals the director and the application take, in seconds:
// from a thousand frames a second to one frame in five seconds. Outside them a
// frame would need no time (its delta time is zero, so it is never drawn) or
// more refreshes than the frame driver can wait for.
constexpr double kMinAnimationInterval = 0.001;
constexpr double kMaxAnimationInterval = 5.0;

// Whether `seconds` is an interval inside those bounds; otherwise logs one
// error naming `function` and the value, and the caller keeps its interval.
bool acceptAnimationInterval(double seconds, const char* function);

class ApplicationProtocol {
public:
    enum class LanguageType : int {
        ENGLISH = 0,
        CHINESE = 1,
        FRENCH = 2,
        ITALIAN = 3,
        GERMAN = 4,
        SPANISH = 5,
        DUTCH = 6,
        RUSSIAN = 7,
        KOREAN = 8,
        JAPANESE = 9,
        HUNGARIAN = 10,
        PORTUGUESE = 11,
        ARABIC = 12,
        NORWEGIAN = 13,
        POLISH = 14,
    };
    enum class Platform : int {
        OS_IPHONE = 4,
        OS_IPAD = 5,
    };

    virtual ~ApplicationProtocol() = default;

    // The client's launch; true starts the frame loop.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double seconds) = 0;
    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
};

class Application : public ApplicationProtocol {
public:
    // The application of the process (the one constructed last and not yet
    // destroyed); null before and after.
    static Application* getInstance();

    Application();
    ~Application() override;

    // Launches; when the launch succeeds, starts the frame driver. Always 0.
    int run();

    // Hands the interval to the frame driver (the director calls this from
    // startAnimation and setAnimationInterval) and, when the director's
    // differs (a script's call), to the director as well; an interval outside
    // kMinAnimationInterval to kMaxAnimationInterval is refused with an error
    // and the driver keeps its own.
    void setAnimationInterval(double seconds) override;

    // The user's language from the locale environment (LC_ALL, LC_MESSAGES,
    // LANG, the first that is set): its language code, lower case, ("zh" of
    // "zh_CN.UTF-8" or "zh-Hans"); "en" when none is set or it is "C" or
    // "POSIX".
    LanguageType getCurrentLanguage() override;
    // The same code; the text is overwritten by the next call.
    const char* getCurrentLanguageCode() override;
    // A phone: this platform has no tablet idiom.
    Platform getTargetPlatform() override;

    virtual void screenSizeChanged(int width, int height);

    // The language number of a language code ("de" gives GERMAN, any code
    // not listed ENGLISH).
    static LanguageType languageTypeForCode(const std::string& code);
};

// The frame driver: one instance, made on first use.
class KTDirectorCaller {
public:
    // Refreshes per second of the virtual screen.
    static constexpr int REFRESH_RATE = 60;

    static KTDirectorCaller* sharedDirectorCaller();
    // Lets the instance go (the GL view's end does this). Safe during a frame:
    // the instance then goes when that frame returns.
    static void destroy();
    // The instance if one exists; never makes one.
    static KTDirectorCaller* peek();

    // Replaces the link: the main loop runs at the next refresh, then every
    // `interval` refreshes.
    void startMainLoop();
    // interval = trunc(seconds x 60) (at least 1), then the link is replaced.
    void setAnimationInterval(double seconds);
    int getInterval() const { return _interval; }
    void setInterval(int interval);
    // Whether a link runs (from startMainLoop or setAnimationInterval).
    bool isLinked() const { return _linked; }
    // Refreshes seen and main-loop calls made since the instance was made.
    uint64_t getRefreshCount() const { return _refreshes; }
    uint64_t getCallCount() const { return _calls; }

    // One refresh of the virtual screen: the first refresh after the link was
    // made, and every `interval`-th one after it, calls the main loop.
    void refresh();
    // Makes the GL view's context current and runs the director's main loop.
    void doCaller();

    // Monotonic nanoseconds, and a sleep of so many nanoseconds. The defaults
    // are the system's monotonic clock and a real sleep; tests inject both.
    using Clock = std::function<int64_t()>;
    using Sleep = std::function<void(int64_t nanoseconds)>;
    static void setClock(Clock clock, Sleep sleep);

    // Drives refreshes on the clock until `stop` answers true or the frame
    // driver goes (no instance or no link). A refresh that is already late
    // runs at once; refreshes missed by more than one period are skipped, as
    // a display link does. Returns the number of refreshes run.
    static uint64_t runLoop(const std::function<bool()>& stop);

    // Fixed step: runLoop runs refreshes back to back without reading the
    // clock or sleeping, and the director reads a clock of the frame driver's
    // own that every main-loop call moves on by exactly the director's
    // animation interval (in whole microseconds) before the frame. Frames
    // then come as fast as the machine allows and their time steps never
    // depend on it. Off gives the director the monotonic clock again.
    static void setFixedStep(bool on);
    static bool isFixedStep();

private:
    KTDirectorCaller() = default;
    void relink();

    int _interval = 1;
    bool _linked = false;
    int _sinceLastCall = 0;
    uint64_t _refreshes = 0;
    uint64_t _calls = 0;
    bool _inCall = false;
    bool _destroyPending = false;
};

} // namespace kite
