#pragma once
// Counts the GL calls the engine makes through kite::gl. While a counter
// lives, every entry of the table is wrapped by a counting function that
// forwards to the entry it replaced; the destructor puts the table back.
// One counter at a time. Gather the GPU facts before making one: resolving
// the extension entries again replaces their wrappers.

#include "kite/renderer/GLApi.h"

#include <string>

namespace kite {
namespace test {

class GLCallCounter {
public:
    GLCallCounter();
    ~GLCallCounter();

    // Calls of one function since construction or the last reset, by its GL
    // name ("glUseProgram"). An unknown name counts 0.
    int count(const std::string& glName) const;
    // Calls of every function.
    int total() const;
    void reset();

    // The entries the counter forwards to (the table as it was before).
    static const GLApi& forwarded();

    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;
};

} // namespace test
} // namespace kite
