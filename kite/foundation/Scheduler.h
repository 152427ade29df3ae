#pragma once
// Per-frame updates, timers, script timers and the main-thread function queue.

#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kite {

class Scheduler;

// A member function of a Ref-derived target taking the elapsed seconds.
using SEL_SCHEDULE = void (Ref::*)(float);
#define KT_SCHEDULE_SELECTOR(_SELECTOR) static_cast<kite::SEL_SCHEDULE>(&_SELECTOR)

// Repeat count meaning "until unscheduled".
constexpr unsigned int kRepeatForever = 0xFFFFFFFEu;

class Timer : public Ref {
public:
    virtual void trigger() = 0;
    virtual void cancel() = 0;

    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);
    // dt is already scaled by the scheduler's time scale.
    void update(float dt);

    void setInterval(float interval) { _interval = interval; }
    float getInterval() const { return _interval; }

protected:
    Timer() = default;

    Scheduler* _scheduler = nullptr;
    float _elapsed = -1.0f;           // -1: not started yet
    bool _runForever = false;
    bool _useDelay = false;
    unsigned int _timesExecuted = 0;
    unsigned int _repeat = 0;         // firings wanted after the first
    float _delay = 0.0f;
    float _interval = 0.0f;
};

// Calls a member function of a target; the target is not retained.
class TimerTargetSelector : public Timer {
public:
    TimerTargetSelector() = default;

    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                          float seconds, unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }
    Ref* getTarget() const { return _target; }

    void trigger() override;
    void cancel() override;

private:
    Ref* _target = nullptr;
    SEL_SCHEDULE _selector = nullptr;
};

// Sends a schedule event with its handler id to the installed script engine.
class TimerScriptHandler : public Timer {
public:
    TimerScriptHandler() = default;

    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return _scriptHandler; }

    void trigger() override;
    void cancel() override;

private:
    int _scriptHandler = 0;
};

// One script schedule: the handler id, the timer that runs it, and its state.
class SchedulerScriptHandlerEntry : public ScriptHandlerEntry {
public:
    static SchedulerScriptHandlerEntry* create(int handler, float interval, bool paused);
    ~SchedulerScriptHandlerEntry() override;

    TimerScriptHandler* getTimer() const { return _timer; }
    bool isPaused() const { return _paused; }
    bool isMarkedForDeletion() const { return _markedForDeletion; }
    void setMarkedForDeletion() { _markedForDeletion = true; }

private:
    explicit SchedulerScriptHandlerEntry(int handler);
    bool init(float interval, bool paused);

    TimerScriptHandler* _timer = nullptr;  // owned
    bool _paused = false;
    bool _markedForDeletion = false;
};

class Scheduler : public Ref {
public:
    // The director runs the action manager at this priority, before everything else.
    static constexpr int PRIORITY_SYSTEM = INT_MIN;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // One tick: update entries, timers, script timers, then queued functions.
    void update(float dt);

    // Timers calling selector on target every interval seconds, repeat + 1
    // times (kRepeatForever: until unscheduled), the first after delay.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat,
                  float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);
    void unschedule(SEL_SCHEDULE selector, Ref* target);

    // Per-frame update of target->update(dt). Lower priorities run first.
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, static_cast<void*>(target),
                         priority, paused);
    }
    void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority,
                          bool paused);
    void unscheduleUpdate(void* target);

    void unscheduleAllForTarget(void* target);
    void unscheduleAll();

    // Script timers; the script keeps only the returned entry id.
    unsigned int scheduleScriptFunc(int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int scheduleScriptEntryID);

    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // Runs function on the main thread during the next update. Any thread.
    void performFunctionInKiteThread(const std::function<void()>& function);

private:
    struct UpdateList;

    struct UpdateEntry {
        std::function<void(float)> callback;
        void* target = nullptr;
        int priority = 0;
        bool paused = false;
        bool markedForDeletion = false;
        UpdateEntry* prev = nullptr;
        UpdateEntry* next = nullptr;
        UpdateList* list = nullptr;
    };

    struct UpdateList {
        UpdateEntry* head = nullptr;
        UpdateEntry* tail = nullptr;
    };

    struct TimerTargetEntry {
        std::vector<Timer*> timers;  // retained
        void* target = nullptr;
        int timerIndex = 0;
        Timer* currentTimer = nullptr;
        bool currentTimerSalvaged = false;
        bool paused = false;
        TimerTargetEntry* prev = nullptr;  // order of first scheduling
        TimerTargetEntry* next = nullptr;
    };

    static void linkBefore(UpdateList& list, UpdateEntry* before, UpdateEntry* entry);
    static void unlink(UpdateEntry* entry);
    void removeUpdateEntry(UpdateEntry* entry);
    void removeTimerEntry(TimerTargetEntry* entry);
    TimerTargetEntry* findTimerEntry(void* target) const;

    float _timeScale = 1.0f;

    UpdateList _updatesNegList;
    UpdateList _updates0List;
    UpdateList _updatesPosList;
    std::unordered_map<void*, UpdateEntry*> _hashForUpdates;

    std::unordered_map<void*, TimerTargetEntry*> _hashForTimers;
    TimerTargetEntry* _timersHead = nullptr;
    TimerTargetEntry* _timersTail = nullptr;
    TimerTargetEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    std::vector<SchedulerScriptHandlerEntry*> _scriptHandlerEntries;  // retained
    // Bumped whenever the script entries are dropped all at once, so that a
    // walk over them can tell that its positions no longer hold.
    unsigned int _scriptEntriesGeneration = 0;

    std::vector<std::function<void()>> _functionsToPerform;
    std::atomic<bool> _hasFunctionsToPerform{false};
    std::mutex _performMutex;
};

} // namespace kite
