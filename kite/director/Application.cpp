#include "kite/director/Application.h"

#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace kite {

namespace {

Application* s_application = nullptr;
KTDirectorCaller* s_caller = nullptr;
constexpr int64_t kRefreshPeriodNs = 1000000000LL / KTDirectorCaller::REFRESH_RATE;

// The fixed step's clock, in microseconds; main thread only.
bool s_fixedStep = false;
int64_t s_fixedClockUs = 0;

bool readFixedClock(int64_t& microseconds)
{
    microseconds = s_fixedClockUs;
    return true;
}

// Moves the fixed step's clock on by the director's animation interval.
void advanceFixedClock(const Director* director)
{
    const double step = std::round(director->getAnimationInterval() * 1000000.0);
    if (step >= 1.0 && step < 1.0e12) {
        s_fixedClockUs += static_cast<int64_t>(step);
    }
}

int64_t monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

KTDirectorCaller::Clock& driverClock()
{
    static KTDirectorCaller::Clock clock = monotonicNanoseconds;
    return clock;
}

KTDirectorCaller::Sleep& driverSleep()
{
    static KTDirectorCaller::Sleep sleep = [](int64_t ns) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    };
    return sleep;
}

// The language code of a locale name: the letters before the first '_', '-',
// '.' or '@', lower case.
std::string languageCodeOf(const char* locale)
{
    std::string code;
    for (const char* p = locale; *p != '\0' && *p != '_' && *p != '-' && *p != '.' && *p != '@'; ++p) {
        if (!std::isalpha(static_cast<unsigned char>(*p)) || code.size() >= 8) {
            return std::string();
        }
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return code;
}

std::string currentLanguageCode()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        const std::string code = languageCodeOf(value);
        if (code.empty() || code == "c" || code == "posix") {
            return "en";
        }
        return code;
    }
    return "en";
}

} // namespace

// ---- application --------------------------------------------------------------

Application* Application::getInstance()
{
    return s_application;
}

Application::Application()
{
    s_application = this;
}

Application::~Application()
{
    if (s_application == this) {
        s_application = nullptr;
    }
}

int Application::run()
{
    if (applicationDidFinishLaunching()) {
        KTDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

bool acceptAnimationInterval(double seconds, const char* function)
{
    // NaN fails both comparisons.
    if (seconds >= kMinAnimationInterval && seconds <= kMaxAnimationInterval) {
        return true;
    }
    // NaN is written one way whatever its sign bit; any other value with the
    // fewest digits that read back as it, so that one just past a bound
    // (5.0000001) shows why it was refused.
    char shown[32] = "nan";
    if (!std::isnan(seconds)) {
        const std::to_chars_result written = std::to_chars(shown, shown + sizeof shown - 1, seconds);
        *written.ptr = '\0';
    }
    cpp_log("error", "%s: interval %s s refused (it must be %g to %g s)\n", function, shown, kMinAnimationInterval,
            kMaxAnimationInterval);
    return false;
}

void Application::setAnimationInterval(double seconds)
{
    if (!acceptAnimationInterval(seconds, "Application::setAnimationInterval")) {
        return;
    }
    KTDirectorCaller::sharedDirectorCaller()->setAnimationInterval(seconds);
    // A script's call: the director takes the interval too (restarting its
    // animation, which hands the same interval back here), so that it
    // reports the interval its frames come at and the fixed step moves its
    // clock by it.
    Director* director = Director::peekInstance();
    if (director != nullptr && director->getAnimationInterval() != seconds) {
        director->setAnimationInterval(seconds);
    }
}

Application::LanguageType Application::languageTypeForCode(const std::string& code)
{
    static const struct {
        const char* code;
        LanguageType type;
    } kLanguages[] = {
        {"zh", LanguageType::CHINESE},   {"en", LanguageType::ENGLISH},    {"fr", LanguageType::FRENCH},
        {"it", LanguageType::ITALIAN},   {"de", LanguageType::GERMAN},     {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},    {"ko", LanguageType::KOREAN},
        {"ja", LanguageType::JAPANESE},  {"hu", LanguageType::HUNGARIAN},  {"pt", LanguageType::PORTUGUESE},
        {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},  {"pl", LanguageType::POLISH},
    };
    for (const auto& language : kLanguages) {
        if (code == language.code) {
            return language.type;
        }
    }
    return LanguageType::ENGLISH;
}

Application::LanguageType Application::getCurrentLanguage()
{
    return languageTypeForCode(currentLanguageCode());
}

const char* Application::getCurrentLanguageCode()
{
    // Codes are at most 8 letters (languageCodeOf).
    static char code[9];
    const std::string current = currentLanguageCode();
    current.copy(code, sizeof code - 1);
    code[current.size() < sizeof code ? current.size() : sizeof code - 1] = '\0';
    return code;
}

Application::Platform Application::getTargetPlatform()
{
    return Platform::OS_IPHONE;
}

void Application::screenSizeChanged(int /*width*/, int /*height*/)
{
}

// ---- frame driver ---------------------------------------------------------------

KTDirectorCaller* KTDirectorCaller::sharedDirectorCaller()
{
    if (s_caller == nullptr) {
        s_caller = new KTDirectorCaller();
    }
    return s_caller;
}

KTDirectorCaller* KTDirectorCaller::peek()
{
    return s_caller;
}

void KTDirectorCaller::destroy()
{
    KTDirectorCaller* caller = s_caller;
    if (caller == nullptr) {
        return;
    }
    s_caller = nullptr;
    caller->_linked = false;
    if (caller->_inCall) {
        caller->_destroyPending = true;
    } else {
        delete caller;
    }
}

void KTDirectorCaller::relink()
{
    // A new link calls at the next refresh, then every `interval` refreshes:
    // the director's first turn after a restart has a zero step and draws
    // nothing, so a link that waited a whole interval first would leave two
    // intervals between the frame that set the interval and the next one.
    _linked = true;
    _sinceLastCall = _interval - 1;
}

void KTDirectorCaller::startMainLoop()
{
    relink();
}

void KTDirectorCaller::setInterval(int interval)
{
    _interval = interval < 1 ? 1 : interval;
}

void KTDirectorCaller::setAnimationInterval(double seconds)
{
    const double frames = std::trunc(seconds * REFRESH_RATE);
    int interval = 1;
    if (frames >= INT_MAX) {
        interval = INT_MAX;
    } else if (frames >= 1.0) {
        interval = static_cast<int>(frames);
    }
    _interval = interval;
    relink();
}

void KTDirectorCaller::refresh()
{
    ++_refreshes;
    if (!_linked) {
        return;
    }
    if (++_sinceLastCall < _interval) {
        return;
    }
    _sinceLastCall = 0;
    doCaller();
}

void KTDirectorCaller::doCaller()
{
    Director* director = Director::peekInstance();
    if (director == nullptr) {
        return;
    }
    if (GLView* view = director->getOpenGLView()) {
        if (EGLView* eglView = view->getEGLView()) {
            eglView->makeCurrent();
        }
    }
    if (s_fixedStep) {
        advanceFixedClock(director);
    }
    ++_calls;
    _inCall = true;
    director->mainLoop();
    _inCall = false;
    if (_destroyPending) {
        delete this;
    }
}

void KTDirectorCaller::setClock(Clock clock, Sleep sleep)
{
    driverClock() = clock ? std::move(clock) : Clock(monotonicNanoseconds);
    driverSleep() = sleep ? std::move(sleep) : Sleep([](int64_t ns) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    });
}

void KTDirectorCaller::setFixedStep(bool on)
{
    if (on == s_fixedStep) {
        return;
    }
    s_fixedStep = on;
    if (on) {
        s_fixedClockUs = 0;
        Director::setClock(readFixedClock);
    } else {
        Director::setClock(nullptr);
    }
}

bool KTDirectorCaller::isFixedStep()
{
    return s_fixedStep;
}

uint64_t KTDirectorCaller::runLoop(const std::function<bool()>& stop)
{
    uint64_t run = 0;
    if (s_fixedStep) {
        while (!stop()) {
            KTDirectorCaller* caller = s_caller;
            if (caller == nullptr || !caller->_linked) {
                break;
            }
            caller->refresh();
            ++run;
        }
        return run;
    }
    const int64_t start = driverClock()();
    int64_t index = 0;  // refreshes since start
    while (!stop()) {
        KTDirectorCaller* caller = s_caller;
        if (caller == nullptr || !caller->_linked) {
            break;
        }
        const int64_t next = start + (index + 1) * kRefreshPeriodNs;
        const int64_t now = driverClock()();
        if (now < next) {
            driverSleep()(next - now);
        } else if (now - next >= kRefreshPeriodNs) {
            // Late by whole periods: those refreshes are gone.
            index = (now - start) / kRefreshPeriodNs - 1;
        }
        ++index;
        caller->refresh();
        ++run;
    }
    return run;
}

} // namespace kite
