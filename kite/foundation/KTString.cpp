/*
 * Wraps a std::string in a reference-counted object and reads it as a number, a flag or something
 * to compare. The factories and clone() all end in create(), which calls autorelease() on the new
 * object, so a caller does not delete what it gets.
 */
#include "kite/foundation/KTString.h"

#include "kite/foundation/ContainerFiles.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

__String* __String::create(const std::string& text)
{
    auto* str = new __String(text);
    str->autorelease();
    return str;
}

__String* __String::createWithData(const unsigned char* data, ssize_t length)
{
    if (data == nullptr || length < 0) {
        return nullptr;
    }
    auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (buffer == nullptr) {
        return nullptr;
    }
    std::memcpy(buffer, data, static_cast<size_t>(length));
    buffer[length] = '\0';
    // The terminator written above bounds the copy that create() makes from a char pointer, so
    // zero length gives an empty string, not null.
    __String* str = create(buffer);
    std::free(buffer);
    return str;
}

__String* __String::createWithContentsOfFile(const std::string& path)
{
    return create(readContainerFileString(path));
}

int __String::intValue() const
{
    return _string.empty() ? 0 : std::atoi(_string.c_str());
}

unsigned int __String::uintValue() const
{
    return _string.empty() ? 0u : static_cast<unsigned int>(std::atoi(_string.c_str()));
}

float __String::floatValue() const
{
    return _string.empty() ? 0.0f : static_cast<float>(std::atof(_string.c_str()));
}

double __String::doubleValue() const
{
    return _string.empty() ? 0.0 : std::atof(_string.c_str());
}

bool __String::boolValue() const
{
    // The match is exact and case-sensitive: "False", "0.0" and " 0" all count as true.
    return !(_string.empty() || _string == "0" || _string == "false");
}

int __String::compare(const char* text) const
{
    return std::strcmp(_string.c_str(), text ? text : "");
}

bool __String::isEqual(const Ref* object)
{
    const auto* other = dynamic_cast<const __String*>(object);
    // Compares every byte, those after an embedded NUL included, where compare() stops at the
    // first one.
    return other != nullptr && other->_string == _string;
}

void __String::acceptVisitor(DataVisitor& visitor)
{
    visitor.visit(this);
}

__String* __String::clone() const
{
    return create(_string);
}

} // namespace kite
