/*
 * Holds the installed loop pointer and one shared default loop, built on first use.
 */
#include "kite/foundation/RunningLoop.h"

namespace kite {

const RunningLoop* RunningLoop::s_installed = nullptr;

const RunningLoop& RunningLoop::empty()
{
    static const RunningLoop loop;
    return loop;
}

void RunningLoop::install(const RunningLoop* loop)
{
    s_installed = loop;
}

} // namespace kite
