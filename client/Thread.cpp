/*
 * Wraps pthread mutexes and thread creation. A CMutexGuard holds its CMutex from construction
 * until release() or destruction, and start_thread() hands the function and its argument to the
 * new thread in a heap record that threadEntry() frees.
 */
#include "client/Thread.h"
#include "kite/foundation/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

CMutex::CMutex()
{
    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (err == 0) {
        // Recursive, so a thread may lock again while it holds the mutex; it must unlock as many
        // times.
        err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (err == 0) {
            err = pthread_mutex_init(&mutex_, &attr);
        }
        pthread_mutexattr_destroy(&attr);
    }
    if (err != 0) {
        kite::writeOutputf("CMutex()==1 [%u][%s] \r\n", static_cast<unsigned>(err), std::strerror(err));
        return;
    }
    valid_ = true;
}

CMutex::~CMutex()
{
    if (valid_) {
        pthread_mutex_destroy(&mutex_);
    }
}

void CMutex::lock()
{
    if (valid_) {
        pthread_mutex_lock(&mutex_);
    }
}

void CMutex::unlock()
{
    if (valid_) {
        pthread_mutex_unlock(&mutex_);
    }
}

CMutexGuard::CMutexGuard(CMutex* mutex) : mutex_(mutex)
{
    if (mutex_ != nullptr) {
        mutex_->lock();
    }
}

CMutexGuard::~CMutexGuard()
{
    release();
}

void CMutexGuard::release()
{
    if (mutex_ != nullptr) {
        mutex_->unlock();
        // Clearing the pointer lets the destructor run after an explicit release() without
        // unlocking twice.
        mutex_ = nullptr;
    }
}

namespace {

struct ThreadStart {
    int (*fn)(void*);
    void* arg;
};

void* threadEntry(void* p)
{
    // Copied and freed before fn runs, so the record does not leak if fn leaves through
    // pthread_exit.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    int result = start.fn(start.arg);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

} // namespace

int start_thread(pthread_t* handle, int (*fn)(void*), void* arg)
{
    if (fn == nullptr || handle == nullptr) {
        return -1;
    }
    auto* start = new (std::nothrow) ThreadStart{fn, arg};
    if (start == nullptr) {
        return -1;
    }
    pthread_t thread;
    // Once creation succeeds the new thread owns the record; on failure it is freed here and
    // *handle stays unwritten.
    if (pthread_create(&thread, nullptr, threadEntry, start) != 0) {
        delete start;
        return -1;
    }
    *handle = thread;
    return 0;
}
