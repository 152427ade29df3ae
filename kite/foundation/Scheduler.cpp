/*
 * Runs per-frame callbacks, interval timers, script timers and functions queued by other threads,
 * in that order, from one update(dt) call. Update callbacks sit in three priority lists and timers
 * in per-target entries, both found through a hash on the target's address. Callbacks may
 * unschedule things in the middle of a walk, so removal is put off: update entries are marked and
 * swept later, a running timer gets an extra reference, and the target entry being walked is freed
 * after its walk. Scheduling belongs to the thread that calls update(); only the function queue is
 * guarded by a mutex.
 */
#include "kite/foundation/Scheduler.h"

#include <utility>

namespace kite {

// ---- Timer ----------------------------------------------------------------

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    // -1 marks a timer that has not ticked yet. update() compares for exactly this value, which
    // works because it is assigned and not computed.
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == kRepeatForever;
}

void Timer::update(float dt)
{
    if (_elapsed == -1.0f) {
        // The first tick after scheduling only starts the timer.
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    // trigger() runs code we do not control, which may unschedule this timer;
    // stay alive until this step is over.
    retain();
    if (_runForever && !_useDelay) {
        _elapsed += dt;
        if (_elapsed >= _interval) {
            trigger();
            // Reset only after trigger(), which hands _elapsed to the callback. The overshoot is
            // dropped: with an interval of 0.5 and ticks of 0.2 the call comes at 0.6, and
            // counting starts again from 0.
            _elapsed = 0.0f;
        }
    } else {
        _elapsed += dt;
        if (_useDelay) {
            if (_elapsed >= _delay) {
                trigger();
                // The time beyond the delay counts towards the first interval. With a delay of 1
                // and an interval of 0.5, a call at 1.25 leaves 0.25, so the next one is due 0.25
                // later.
                _elapsed -= _delay;
                _timesExecuted += 1;
                _useDelay = false;
            }
        } else if (_elapsed >= _interval) {
            trigger();
            _elapsed = 0.0f;
            _timesExecuted += 1;
        }
        // _repeat counts the calls after the first: with _repeat 2 the third call makes 3 > 2 and
        // cancels the timer, with 0 the first call does.
        if (!_runForever && _timesExecuted > _repeat) {
            cancel();
        }
    }
    // May free this timer, so no member may be touched after it.
    release();
}

// ---- TimerTargetSelector --------------------------------------------------

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    if (_target != nullptr && _selector != nullptr) {
        (_target->*_selector)(_elapsed);
    }
}

// Goes through Scheduler::unschedule like any outside caller, so the index and salvage bookkeeping
// of a running walk stays right when a timer ends itself.
void TimerTargetSelector::cancel()
{
    if (_scheduler != nullptr) {
        _scheduler->unschedule(_selector, _target);
    }
}

// ---- TimerScriptHandler ---------------------------------------------------

bool TimerScriptHandler::initWithScriptHandler(int handler, float seconds)
{
    _scriptHandler = handler;
    // The same not-started mark as in setupTimerWithInterval, so the first tick only starts this
    // timer too.
    _elapsed = -1.0f;
    _interval = seconds;
    return true;
}

void TimerScriptHandler::trigger()
{
    if (_scriptHandler == 0) {
        return;
    }
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (engine == nullptr) {
        return;
    }
    ScriptScheduleData data(_scriptHandler, _elapsed, nullptr);
    ScriptEvent event(kScheduleEvent, &data);
    engine->sendEvent(&event);
}

void TimerScriptHandler::cancel()
{
}

// ---- SchedulerScriptHandlerEntry ------------------------------------------

SchedulerScriptHandlerEntry* SchedulerScriptHandlerEntry::create(int handler, float interval, bool paused)
{
    return autoreleasedIfInitialised(new SchedulerScriptHandlerEntry(handler), &SchedulerScriptHandlerEntry::init,
                                     interval, paused);
}

SchedulerScriptHandlerEntry::SchedulerScriptHandlerEntry(int handler)
    : ScriptHandlerEntry(handler)
{
}

bool SchedulerScriptHandlerEntry::init(float interval, bool paused)
{
    _timer = new TimerScriptHandler();
    _timer->initWithScriptHandler(_handler, interval);
    _paused = paused;
    _markedForDeletion = false;
    return true;
}

SchedulerScriptHandlerEntry::~SchedulerScriptHandlerEntry()
{
    KT_SAFE_RELEASE_NULL(_timer);
}

// ---- Scheduler ------------------------------------------------------------

Scheduler::Scheduler()
{
    _scriptHandlerEntries.reserve(20);
    _functionsToPerform.reserve(30);
}

Scheduler::~Scheduler()
{
    unscheduleAll();
    // Nothing is locked here, so unscheduleAll freed every update entry; this
    // only guards against a scheduler destroyed from inside its own update.
    for (UpdateList* list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        while (list->head != nullptr) {
            removeUpdateEntry(list->head);
        }
    }
}

// -- timers -----------------------------------------------------------------

Scheduler::TimerTargetEntry* Scheduler::findTimerEntry(void* target) const
{
    auto it = _hashForTimers.find(target);
    return it == _hashForTimers.end() ? nullptr : it->second;
}

// Gives back the list's reference on each timer and takes the entry out of the linked list and the
// hash. An entry that update() is walking must not come here until its walk is over.
void Scheduler::removeTimerEntry(TimerTargetEntry* entry)
{
    for (Timer* timer : entry->timers) {
        timer->release();
    }
    entry->timers.clear();
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        _timersHead = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        _timersTail = entry->prev;
    }
    // The key is read from the entry, so this has to come before the delete.
    _hashForTimers.erase(entry->target);
    delete entry;
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat,
                         float delay, bool paused)
{
    if (target == nullptr || selector == nullptr) {
        return;
    }
    // The key is the address of the Ref part. pauseTarget, resumeTarget and unscheduleAllForTarget
    // take a bare void* and find the entry only by this same address, which can differ from that
    // of another base class of the object.
    void* key = static_cast<void*>(target);
    TimerTargetEntry* entry = findTimerEntry(key);
    if (entry == nullptr) {
        entry = new TimerTargetEntry();
        entry->target = key;
        entry->paused = paused;
        entry->timers.reserve(10);
        entry->prev = _timersTail;
        if (_timersTail != nullptr) {
            _timersTail->next = entry;
        } else {
            _timersHead = entry;
        }
        _timersTail = entry;
        _hashForTimers.emplace(key, entry);
    } else {
        // An existing entry keeps its paused state whatever the argument says. A selector already
        // scheduled only gets the new interval; its repeat count, delay and elapsed time stay.
        for (Timer* timer : entry->timers) {
            auto* selectorTimer = dynamic_cast<TimerTargetSelector*>(timer);
            if (selectorTimer != nullptr && selectorTimer->getSelector() == selector) {
                selectorTimer->setInterval(interval);
                return;
            }
        }
    }

    auto* timer = new TimerTargetSelector();
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    entry->timers.push_back(timer);  // takes the creation reference
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (target == nullptr || selector == nullptr) {
        return;
    }
    TimerTargetEntry* entry = findTimerEntry(static_cast<void*>(target));
    if (entry == nullptr) {
        return;
    }
    for (size_t i = 0; i < entry->timers.size(); ++i) {
        auto* timer = dynamic_cast<TimerTargetSelector*>(entry->timers[i]);
        if (timer == nullptr || timer->getSelector() != selector) {
            continue;
        }
        // The erase below drops the list's reference while the timer's own update() may still be
        // on the stack. The flag limits this to one extra reference, matching the single release
        // in update().
        if (timer == entry->currentTimer && !entry->currentTimerSalvaged) {
            // The walk releases it once its step is over.
            timer->retain();
            entry->currentTimerSalvaged = true;
        }
        entry->timers.erase(entry->timers.begin() + static_cast<std::ptrdiff_t>(i));
        timer->release();
        // Keeps the walk on course. With timers A, B, C and B running at index 1, removing A or B
        // moves C to index 1; the index drops to 0 and the loop's increment lands on C. Removing C
        // changes nothing. If the first timer removes itself the index becomes -1, so it must be
        // signed.
        if (entry->timerIndex >= static_cast<int>(i)) {
            entry->timerIndex -= 1;
        }
        if (entry->timers.empty()) {
            if (entry == _currentTarget) {
                // update() still reads this entry after the callback returns, so it is only
                // flagged here and freed there.
                _currentTargetSalvaged = true;
            } else {
                removeTimerEntry(entry);
            }
        }
        return;
    }
}

// -- update entries -----------------------------------------------------------

void Scheduler::linkBefore(UpdateList& list, UpdateEntry* before, UpdateEntry* entry)
{
    // Remembered so that unlink can correct the head and tail of the right list.
    entry->list = &list;
    entry->next = before;
    // A null before means the end of the list, which also covers the empty list.
    if (before == nullptr) {
        entry->prev = list.tail;
        if (list.tail != nullptr) {
            list.tail->next = entry;
        } else {
            list.head = entry;
        }
        list.tail = entry;
    } else {
        entry->prev = before->prev;
        if (before->prev != nullptr) {
            before->prev->next = entry;
        } else {
            list.head = entry;
        }
        before->prev = entry;
    }
}

void Scheduler::unlink(UpdateEntry* entry)
{
    UpdateList& list = *entry->list;
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        list.head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        list.tail = entry->prev;
    }
    entry->prev = entry->next = nullptr;
    entry->list = nullptr;
}

// Frees the entry at once, so it must not be used while update() may still hold a pointer to it;
// unscheduleUpdate marks the entry instead during that time.
void Scheduler::removeUpdateEntry(UpdateEntry* entry)
{
    unlink(entry);
    _hashForUpdates.erase(entry->target);
    delete entry;
}

void Scheduler::schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority,
                                 bool paused)
{
    if (target == nullptr) {
        return;
    }
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end()) {
        // A target has at most one update entry. Scheduling it again keeps the old callback,
        // priority and paused state, and only takes back a deletion still pending from this tick.
        it->second->markedForDeletion = false;
        return;
    }

    auto* entry = new UpdateEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    if (priority == 0) {
        linkBefore(_updates0List, nullptr, entry);
    } else {
        UpdateList& list = priority < 0 ? _updatesNegList : _updatesPosList;
        UpdateEntry* before = list.head;
        // Keeps the list in ascending priority, with equals in the order they were scheduled: in a
        // list of 1, 5, 5 a new 5 goes last and a new 3 goes before the first 5.
        while (before != nullptr && before->priority <= priority) {
            before = before->next;
        }
        linkBefore(list, before, entry);
    }
    _hashForUpdates.emplace(target, entry);
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (target == nullptr) {
        return;
    }
    auto it = _hashForUpdates.find(target);
    if (it == _hashForUpdates.end()) {
        return;
    }
    if (_updateHashLocked) {
        // The entry stays linked, so the successor noted by a running walk remains valid. The
        // sweep near the end of update() frees it.
        it->second->markedForDeletion = true;
    } else {
        removeUpdateEntry(it->second);
    }
}

// -- removal of everything ----------------------------------------------------

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (target == nullptr) {
        return;
    }
    if (TimerTargetEntry* entry = findTimerEntry(target)) {
        // currentTimer is null outside a timer's step, so this applies only when the target is
        // dropped from within its own timer's call. It takes the same extra reference as
        // unschedule.
        if (entry->currentTimer != nullptr && !entry->currentTimerSalvaged) {
            for (Timer* timer : entry->timers) {
                if (timer == entry->currentTimer) {
                    timer->retain();
                    entry->currentTimerSalvaged = true;
                    break;
                }
            }
        }
        if (entry == _currentTarget) {
            std::vector<Timer*> timers;
            // Swapped out first, so the entry is already empty while the references are given
            // back. The empty vector also ends the walk in update() after the running step, unless
            // the target schedules new timers.
            timers.swap(entry->timers);
            for (Timer* timer : timers) {
                timer->release();
            }
            _currentTargetSalvaged = true;
        } else {
            removeTimerEntry(entry);
        }
    }
    // Done even without a timer entry, since a target may have only an update entry.
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    for (TimerTargetEntry* entry = _timersHead; entry != nullptr;) {
        // The call below may free the entry, so its successor is read first.
        TimerTargetEntry* next = entry->next;
        unscheduleAllForTarget(entry->target);
        entry = next;
    }
    for (UpdateList* list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        for (UpdateEntry* entry = list->head; entry != nullptr;) {
            UpdateEntry* next = entry->next;
            unscheduleUpdate(entry->target);
            entry = next;
        }
    }
    if (!_scriptHandlerEntries.empty()) {
        std::vector<SchedulerScriptHandlerEntry*> entries;
        entries.swap(_scriptHandlerEntries);
        // Tells a running update() that the list it is indexing was dropped. The size alone would
        // not show this once a script has added new entries.
        ++_scriptEntriesGeneration;
        for (SchedulerScriptHandlerEntry* entry : entries) {
            entry->release();
        }
    }
}

// -- script timers ------------------------------------------------------------

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused)
{
    SchedulerScriptHandlerEntry* entry = SchedulerScriptHandlerEntry::create(handler, interval, paused);
    if (entry == nullptr) {
        return 0;
    }
    // This is the list's own reference, given back when update() erases the entry or unscheduleAll
    // drops the list.
    entry->retain();
    _scriptHandlerEntries.push_back(entry);
    return static_cast<unsigned int>(entry->getEntryId());
}

void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    for (size_t i = _scriptHandlerEntries.size(); i-- > 0;) {
        SchedulerScriptHandlerEntry* entry = _scriptHandlerEntries[i];
        if (static_cast<unsigned int>(entry->getEntryId()) == scheduleScriptEntryID) {
            // Only marked, not erased: a script can drop its own or another entry during the walk
            // without shifting the indexes. The script walk in update() erases it when it next
            // reaches it.
            entry->setMarkedForDeletion();
            break;
        }
    }
}

// -- pausing ------------------------------------------------------------------

void Scheduler::pauseTarget(void* target)
{
    if (target == nullptr) {
        return;
    }
    if (TimerTargetEntry* entry = findTimerEntry(target)) {
        // Timers of a paused target get no update(), so their elapsed time stands still and goes
        // on from there after resumeTarget. A target with nothing scheduled is not remembered as
        // paused.
        entry->paused = true;
    }
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end()) {
        it->second->paused = true;
    }
}

void Scheduler::resumeTarget(void* target)
{
    if (target == nullptr) {
        return;
    }
    if (TimerTargetEntry* entry = findTimerEntry(target)) {
        entry->paused = false;
    }
    auto it = _hashForUpdates.find(target);
    if (it != _hashForUpdates.end()) {
        it->second->paused = false;
    }
}

// -- main-thread queue --------------------------------------------------------

void Scheduler::performFunctionInKiteThread(const std::function<void()>& function)
{
    // May be called from any thread. The queue and its flag change together under the mutex; the
    // flag lets update() skip the lock on ticks with nothing queued.
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

// -- the tick -----------------------------------------------------------------

void Scheduler::update(float dt)
{
    // Callbacks may drop the last outside reference to this scheduler.
    retain();

    _updateHashLocked = true;
    // Scales time for update entries, timers and script timers alike: at 0.5 a dt of 0.02 reaches
    // them as 0.01.
    if (_timeScale != 1.0f) {
        dt *= _timeScale;
    }

    // Update entries by priority. The successor is noted before the call; no
    // entry is freed while the hash is locked, so it stays valid.
    for (UpdateList* list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        for (UpdateEntry* entry = list->head; entry != nullptr;) {
            // An entry that the callback links directly behind this one is missed by next and gets
            // its first call on the following tick.
            UpdateEntry* next = entry->next;
            // An entry unscheduled earlier in this tick is still linked, so the mark has to be
            // tested here to keep it from being called.
            if (!entry->paused && !entry->markedForDeletion) {
                entry->callback(dt);
            }
            entry = next;
        }
    }

    // Timers, target by target in order of first scheduling. The successor is
    // read only after the target's walk: other targets may go away meanwhile.
    for (TimerTargetEntry* entry = _timersHead; entry != nullptr;) {
        _currentTarget = entry;
        _currentTargetSalvaged = false;
        // Tested once per target: one that pauses itself from a timer still has its remaining
        // timers run this tick.
        if (!entry->paused) {
            // The size is read anew each round, because callbacks add and remove timers. A timer
            // appended to this target during the walk can get its starting tick right away.
            for (entry->timerIndex = 0; entry->timerIndex < static_cast<int>(entry->timers.size());
                 ++entry->timerIndex) {
                entry->currentTimer = entry->timers[static_cast<size_t>(entry->timerIndex)];
                entry->currentTimerSalvaged = false;
                entry->currentTimer->update(dt);
                if (entry->currentTimerSalvaged) {
                    // Gives back the extra reference taken when the timer was unscheduled during
                    // its own step, which may free it.
                    entry->currentTimer->release();
                }
                entry->currentTimer = nullptr;
            }
        }
        TimerTargetEntry* next = entry->next;
        // The emptiness test matters when a callback removes its target's last timer and then
        // schedules another: the entry is in use again and must stay.
        if (_currentTargetSalvaged && entry->timers.empty()) {
            removeTimerEntry(entry);
        }
        entry = next;
    }

    for (UpdateList* list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        for (UpdateEntry* entry = list->head; entry != nullptr;) {
            UpdateEntry* next = entry->next;
            // Timer callbacks also only mark update entries, so this sweep has to follow the timer
            // walk.
            if (entry->markedForDeletion) {
                removeUpdateEntry(entry);
            }
            entry = next;
        }
    }

    // No walk holds list pointers from here on, so scripts and queued functions that unschedule a
    // target free its entries at once.
    _updateHashLocked = false;
    _currentTarget = nullptr;

    // Script timers, last to first. A running entry is held so that a script
    // dropping it (unscheduleAll, for one) cannot free it under its own call;
    // when the whole list is dropped the walk ends, and entries added during
    // the walk wait for the next tick.
    const unsigned int generation = _scriptEntriesGeneration;
    for (size_t i = _scriptHandlerEntries.size(); i-- > 0;) {
        if (i >= _scriptHandlerEntries.size()) {
            break;
        }
        SchedulerScriptHandlerEntry* entry = _scriptHandlerEntries[i];
        if (entry->isMarkedForDeletion()) {
            // Walking downwards makes this erase harmless to the index: removing entry 1 of 3
            // moves the old entry 2, already visited, to 1, and the walk goes on with 0.
            _scriptHandlerEntries.erase(_scriptHandlerEntries.begin() + static_cast<std::ptrdiff_t>(i));
            entry->release();
        } else if (!entry->isPaused()) {
            entry->retain();
            entry->getTimer()->update(dt);
            entry->release();
            if (generation != _scriptEntriesGeneration) {
                break;
            }
        }
    }

    // Functions handed over by other threads, in the order they were queued.
    if (_hasFunctionsToPerform.load(std::memory_order_acquire)) {
        std::vector<std::function<void()>> functions;
        {
            std::lock_guard<std::mutex> lock(_performMutex);
            // Taken out under the lock but run without it, as a function that queues another one
            // needs the same mutex. The newly queued function waits for the next tick.
            functions.swap(_functionsToPerform);
            // Cleared under the same lock as the swap, so a function queued just afterwards sets
            // the flag again and is not lost.
            _hasFunctionsToPerform.store(false, std::memory_order_relaxed);
        }
        for (const auto& function : functions) {
            function();
        }
    }

    // May free the scheduler, so it must stay the last step.
    release();
}

} // namespace kite
