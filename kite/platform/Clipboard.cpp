/*
 * Keeps one process-wide byte string with a tag saying whether it is a text, an image or nothing.
 * Each change sets both under one mutex, so a reader never pairs one call's tag with another's
 * bytes. The Clipboard object itself holds no data.
 */
#include "kite/platform/Clipboard.h"

#include <mutex>

namespace kite {

namespace {

struct Contents {
    std::mutex mutex;
    enum class Kind { Empty, Text, Image } kind = Kind::Empty;
    std::string bytes;
};

Contents& contents()
{
    static Contents* c = new Contents();  // never destroyed: usable during exit
    return *c;
}

} // namespace

Clipboard* Clipboard::getInstance()
{
    static Clipboard instance;
    return &instance;
}

void Clipboard::setString(const std::string& text)
{
    Contents& c = contents();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.kind = Contents::Kind::Text;
    c.bytes = text;
}

void Clipboard::setImage(const std::string& bytes)
{
    Contents& c = contents();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.kind = Contents::Kind::Image;
    c.bytes = bytes;
}

void Clipboard::clear()
{
    Contents& c = contents();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.kind = Contents::Kind::Empty;
    c.bytes.clear();
}

std::optional<std::string> Clipboard::getString() const
{
    Contents& c = contents();
    std::lock_guard<std::mutex> guard(c.mutex);
    // An empty text still has the kind Text and comes back as an empty string, not as nullopt.
    if (c.kind != Contents::Kind::Text) {
        return std::nullopt;
    }
    return c.bytes;
}

} // namespace kite
