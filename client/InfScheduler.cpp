/*
 * Producers append jobs under the mutex, and the frame tick takes the whole list in one swap and
 * runs it unlocked, so the lock covers list operations and not the scripts' own work.
 */
#include "client/InfScheduler.h"

#include "kite/foundation/Log.h"

namespace inf {

InfScheduler* InfScheduler::getInstance()
{
    // Thread-safe one-time creation; never destroyed (see the header).
    static InfScheduler* instance = new InfScheduler();
    return instance;
}

InfScheduler::~InfScheduler()
{
    for (Entry& entry : jobs_) {
        delete entry.job;
    }
}

void InfScheduler::post(const std::string& name, CExecuteBase* job)
{
    if (job == nullptr) {
        return;
    }
    CMutexGuard guard(mutex_);
    jobs_.push_back(Entry{name, job});
}

size_t InfScheduler::pending()
{
    CMutexGuard guard(mutex_);
    return jobs_.size();
}

void InfScheduler::update(float)
{
    std::vector<Entry> due;
    {
        CMutexGuard guard(mutex_);
        if (jobs_.empty()) {
            return;
        }
        // The swap leaves jobs_ empty, so a job that posts from execute appends there without
        // blocking on the mutex or disturbing the loop.
        due.swap(jobs_);
    }
    for (Entry& entry : due) {
        cpp_log("inf", "_inf_scheduler: inf::%s()\n", entry.name.c_str());
        entry.job->execute(entry.name);
        delete entry.job;
        entry.job = nullptr;
    }
}

} // namespace inf
