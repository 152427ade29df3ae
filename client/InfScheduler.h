#pragma once
// The client's main-thread job queue.
//
// Events that the scripts must hear arrive on other threads (the socket thread's
// reachability event, platform callbacks, the speech service). Any thread posts
// a named job; once per frame, on the main thread, the queue runs every job
// posted since the previous frame, in posting order, and deletes it. A job calls
// one Lua function, in the call scope of the installed script engine's stack
// (luaseq::script_stack; none installed: the job does nothing), with the
// arguments it holds:
//   inf::execute_lua(name, args...) calls __inf_callback.<name>(args...)
//   inf::call_lua(path, args...)    calls the dotted function <path>(args...)
// Arguments are kept by value: strings and program texts as copies, integers,
// booleans.

#include <concepts>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kite/scripting/host/LuaStack.h"
#include "client/LuaCall.h"
#include "client/Thread.h"
#include "kite/foundation/Ref.h"

namespace inf {

// A queued job; `execute` runs on the main thread with the name it was posted under.
class CExecuteBase {
public:
    virtual ~CExecuteBase() = default;
    virtual void execute(std::string& name) = 0;
};

// The one concrete job: holds a callable (and through it the arguments).
template <class F>
class CExecuteTemplate : public CExecuteBase {
public:
    explicit CExecuteTemplate(F fn) : fn_(std::move(fn)) {}
    void execute(std::string& name) override { fn_(name); }

private:
    F fn_;
};

class InfScheduler : public kite::Ref {
public:
    // The queue, created on first use. It lives until the process ends and is
    // never destroyed, so nothing of it runs during static destruction; jobs
    // still pending then are not run.
    static InfScheduler* getInstance();

    // Appends (name, job) under the lock; the queue owns job from now on. Any
    // thread, including a job running on the main thread (it then runs on the
    // next tick). A null job is ignored.
    void post(const std::string& name, CExecuteBase* job);

    // Per-frame tick, main thread: takes every pending entry under the lock,
    // then, without the lock, logs "_inf_scheduler: inf::<name>()" (category
    // "inf") and runs each in order, deleting it afterwards.
    void update(float seconds);

    // Number of jobs waiting for the next tick.
    size_t pending();

private:
    struct Entry {
        std::string name;
        CExecuteBase* job;
    };

    InfScheduler() = default;
    ~InfScheduler() override;

    std::vector<Entry> jobs_;
    CMutex mutex_;
};

namespace detail {

// How a job keeps one argument: texts become std::string, integers widen,
// booleans and strings stay.
template <class T>
auto keep(T&& v)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        return static_cast<bool>(v);
    } else if constexpr (std::is_array_v<std::remove_reference_t<T>>) {
        return std::string(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        return std::string(v != nullptr ? v : "");
    } else if constexpr (std::is_same_v<D, std::string>) {
        return std::string(std::forward<T>(v));
    } else {
        static_assert(std::is_integral_v<D>, "job arguments are texts, strings, integers or booleans");
        return static_cast<long long>(v);
    }
}

template <class Tuple>
void call_path(const std::string& path, const Tuple& args)
{
    // The resolution, the pushes and the call in one call scope: an error
    // raised by a script's finalizer during an allocation is logged there.
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return;
    }
    lua_State* L = stack->getLuaState();
    stack->callScope([&] {
        luaseq::TCall call(L, path);
        std::apply([&call](const auto&... a) { call(a...); }, args);
        return 0;
    });
}

} // namespace detail

// Posts a job that calls __inf_callback.<name>(args...) on the next tick.
template <class... Args>
void execute_lua(const std::string& name, Args&&... args)
{
    auto kept = std::make_tuple(detail::keep(std::forward<Args>(args))...);
    auto fn = [kept](std::string& jobName) { detail::call_path("__inf_callback." + jobName, kept); };
    InfScheduler::getInstance()->post(name, new CExecuteTemplate<decltype(fn)>(std::move(fn)));
}

// Posts, under the name `path`, a job that calls the dotted function
// <path>(args...) on the next tick.
template <class... Args>
void call_lua(const std::string& path, Args&&... args)
{
    auto kept = std::make_tuple(detail::keep(std::forward<Args>(args))...);
    auto fn = [kept](std::string& jobName) { detail::call_path(jobName, kept); };
    InfScheduler::getInstance()->post(path, new CExecuteTemplate<decltype(fn)>(std::move(fn)));
}

} // namespace inf
