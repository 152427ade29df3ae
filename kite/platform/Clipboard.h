#pragma once
// The general clipboard, kept in the process. It holds either a text or
// something that is not a text (an image's bytes); whoever asks for the text
// of a clipboard holding an image gets nothing. Any thread.

#include <optional>
#include <string>

namespace kite {

class Clipboard {
public:
    static Clipboard* getInstance();

    // Replaces what the clipboard holds.
    void setString(const std::string& text);
    void setImage(const std::string& bytes);
    void clear();

    // The text it holds; nothing when it holds no text.
    std::optional<std::string> getString() const;

private:
    Clipboard() = default;
};

} // namespace kite
