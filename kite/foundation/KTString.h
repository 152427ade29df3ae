#pragma once
// __String: a reference-counted string (bytes, no encoding imposed).

#include "kite/foundation/DataVisitor.h"
#include "kite/foundation/Ref.h"

#include <string>
#include <sys/types.h>

namespace kite {

class __String : public Ref, public Clonable {
public:
    __String() = default;
    explicit __String(const std::string& text) : _string(text) {}

    static __String* create(const std::string& text);
    // Null for null data; the text ends at the first NUL among the bytes.
    static __String* createWithData(const unsigned char* data, ssize_t length);
    // The whole text of the file; a file that cannot be read gives an empty
    // string (never null).
    static __String* createWithContentsOfFile(const std::string& path);

    const char* getCString() const { return _string.c_str(); }
    const std::string& getString() const { return _string; }
    ssize_t length() const { return static_cast<ssize_t>(_string.size()); }

    int intValue() const;
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for the empty text, "0" and "false"; true otherwise.
    bool boolValue() const;

    int compare(const char* text) const;

    virtual bool isEqual(const Ref* object);
    virtual void acceptVisitor(DataVisitor& visitor);
    __String* clone() const override;

private:
    std::string _string;
};

} // namespace kite
