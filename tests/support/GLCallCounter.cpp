/*
 * Replaces the entries of the gl function table with generated wrappers that add to a counter per
 * function and then call the saved entry. One macro list expands into the enum, the names and the
 * wrappers, which keeps their indices in step. Counters and saved table are file-wide because a
 * plain GL function pointer cannot carry an object.
 */
#include "support/GLCallCounter.h"

#include <cstdlib>
#include <cstring>

namespace kite {
namespace test {

namespace {

enum FunctionIndex {
#define KITE_GL_INDEX(ret, name, params, args) k##name,
    KITE_GL_ALL_FUNCTIONS(KITE_GL_INDEX)
#undef KITE_GL_INDEX
    kFunctionCount
};

const char* const kNames[kFunctionCount] = {
#define KITE_GL_NAME(ret, name, params, args) "gl" #name,
    KITE_GL_ALL_FUNCTIONS(KITE_GL_NAME)
#undef KITE_GL_NAME
};

int s_counts[kFunctionCount];
GLApi s_forwarded;
bool s_active = false;

#define KITE_GL_COUNTING(ret, name, params, args) \
    ret GL_APIENTRY counting##name params         \
    {                                             \
        ++s_counts[k##name];                      \
        return s_forwarded.name args;             \
    }
KITE_GL_ALL_FUNCTIONS(KITE_GL_COUNTING)
#undef KITE_GL_COUNTING

} // namespace

GLCallCounter::GLCallCounter()
{
    if (s_active) {
        std::abort();  // one counter at a time
    }
    s_active = true;
    // Must be copied before the wrapping below: a wrapper that found itself in the saved table
    // would call itself without end.
    s_forwarded = gl;
    reset();
// Null entries stay null, so code that tests an entry before calling it gets the same answer as
// without a counter.
#define KITE_GL_WRAP(ret, name, params, args) \
    if (gl.name != nullptr) {                  \
        gl.name = &counting##name;             \
    }
    KITE_GL_ALL_FUNCTIONS(KITE_GL_WRAP)
#undef KITE_GL_WRAP
}

GLCallCounter::~GLCallCounter()
{
    // Entries the engine changed meanwhile (extensions resolved again) are
    // kept; wrapped ones go back to what they forwarded to.
#define KITE_GL_UNWRAP(ret, name, params, args) \
    if (gl.name == &counting##name) {            \
        gl.name = s_forwarded.name;              \
    }
    KITE_GL_ALL_FUNCTIONS(KITE_GL_UNWRAP)
#undef KITE_GL_UNWRAP
    s_active = false;
}

int GLCallCounter::count(const std::string& glName) const
{
    for (int i = 0; i < kFunctionCount; ++i) {
        if (glName == kNames[i]) {
            return s_counts[i];
        }
    }
    return 0;
}

int GLCallCounter::total() const
{
    int sum = 0;
    for (int c : s_counts) {
        sum += c;
    }
    return sum;
}

void GLCallCounter::reset()
{
    std::memset(s_counts, 0, sizeof(s_counts));
}

const GLApi& GLCallCounter::forwarded()
{
    return s_forwarded;
}

} // namespace test
} // namespace kite
