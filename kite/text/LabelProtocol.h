#pragma once
// The interface of nodes that show a text: set and get the string.

#include <string>

namespace kite {

class LabelProtocol {
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& text) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace kite
