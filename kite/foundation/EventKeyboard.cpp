/*
 * Builds the keyboard event, whose key and press state stay fixed afterwards.
 */
#include "kite/foundation/EventKeyboard.h"

namespace kite {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed)
{
}

} // namespace kite
