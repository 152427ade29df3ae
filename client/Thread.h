#pragma once
// Threading primitives of the connection code: a recursive mutex with a scoped
// guard, and a helper that runs a function on a new POSIX thread.

#include <pthread.h>

// A recursive POSIX mutex: the thread holding it may lock it again.
class CMutex {
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Both do nothing when the mutex could not be created.
    void lock();
    void unlock();
    bool valid() const { return valid_; }

private:
    pthread_mutex_t mutex_;
    bool valid_ = false;
};

// Locks on construction, unlocks on destruction. A null mutex is accepted and
// makes the guard do nothing.
class CMutexGuard {
public:
    explicit CMutexGuard(CMutex* mutex);
    explicit CMutexGuard(CMutex& mutex) : CMutexGuard(&mutex) {}
    ~CMutexGuard();
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

    // Unlocks now and forgets the mutex; the destructor then does nothing.
    void release();

private:
    CMutex* mutex_;
};

// Runs fn(arg) on a new thread with default attributes and stores its handle in
// *handle. Returns 0 on success, -1 when fn or handle is null (a thread nobody
// could join is never started) or the thread could not be created. The thread
// is neither detached nor joined here: its owner joins it.
int start_thread(pthread_t* handle, int (*fn)(void*), void* arg);
