/*
 * Keeps one process-wide profile, replaced as a whole, and a count of the replacements by which
 * values derived from it can be recognised as stale.
 */
#include "kite/platform/PlatformProfile.h"

namespace kite {

namespace {
PlatformProfile s_profile;
unsigned s_generation = 0;
} // namespace

const PlatformProfile& PlatformProfile::current()
{
    return s_profile;
}

void PlatformProfile::setCurrent(const PlatformProfile& profile)
{
    s_profile = profile;
    ++s_generation;
}

unsigned PlatformProfile::generation()
{
    return s_generation;
}

} // namespace kite
