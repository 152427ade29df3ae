/*
 * Carries one key code and a pressed flag to the keyboard listeners, which choose their press or
 * release callback by that flag. There are no setters, so listeners hearing the same event see the
 * same values.
 */
#pragma once
// A key press or release. The script host reports KEY_BACK (7) as
// "backClicked" and KEY_MENU (15) as "menuClicked".

#include "kite/foundation/Event.h"

namespace kite {

class EventKeyboard : public Event {
public:
    // Keys without a written number count up from the last one that has it: KEY_F1 = 21 puts
    // KEY_F12 at 32, just below KEY_0 = 33, which puts KEY_9 at 42 and KEY_Z at 68. A key inserted
    // into a run shifts those after it.
    enum class KeyCode : int32_t {
        KEY_NONE = 0,
        KEY_ESCAPE = 1,
        KEY_TAB = 2,
        KEY_RETURN = 3,
        KEY_BACKSPACE = 4,
        KEY_SPACE = 5,
        KEY_DELETE = 6,
        KEY_BACK = 7,
        KEY_INSERT = 8,
        KEY_HOME = 9,
        KEY_END = 10,
        KEY_PG_UP = 11,
        KEY_PG_DOWN = 12,
        KEY_SHIFT = 13,
        KEY_CTRL = 14,
        KEY_MENU = 15,
        KEY_ALT = 16,
        KEY_LEFT_ARROW = 17,
        KEY_RIGHT_ARROW = 18,
        KEY_UP_ARROW = 19,
        KEY_DOWN_ARROW = 20,
        KEY_F1 = 21, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6,
        KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
        KEY_0 = 33, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
        KEY_A = 43, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J,
        KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T,
        KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace kite
