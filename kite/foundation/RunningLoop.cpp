#include "kite/foundation/RunningLoop.h"

namespace kite {

namespace {

const RunningLoop& emptyLoop()
{
    static const RunningLoop loop;
    return loop;
}

const RunningLoop* s_installed = nullptr;

} // namespace

const RunningLoop& RunningLoop::current()
{
    return s_installed != nullptr ? *s_installed : emptyLoop();
}

void RunningLoop::install(const RunningLoop* loop)
{
    s_installed = loop;
}

} // namespace kite
