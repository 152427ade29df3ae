#pragma once
// The input-method dispatcher: connects the platform's text input with the
// engine objects that take keyboard text. At most one delegate is attached to
// the keyboard at a time and receives typed text; every listed delegate hears
// the keyboard's show and hide notifications.

#include "kite/foundation/Geometry.h"

#include <cstddef>
#include <list>
#include <string>

namespace kite {

// The keyboard's frame at the start and end of its animation, in engine
// coordinates, and the animation's length in seconds.
struct IMEKeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

// Anything that can take keyboard text. Constructing one lists it with the
// dispatcher; destroying it takes it out (and detaches it, silently).
class IMEDelegate {
public:
    virtual ~IMEDelegate();

    // Ask the dispatcher to attach or detach this delegate; true on success.
    virtual bool attachWithIME();
    virtual bool detachWithIME();

    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}

    // text holds length bytes of UTF-8.
    virtual void insertText(const char* text, size_t length);
    virtual void deleteBackward() {}
    virtual const std::string& getContentText();

    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info);
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info);
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info);

protected:
    IMEDelegate();

    // True while this delegate is the one attached to the keyboard.
    bool isAttachedWithIME() const;
    IMEDelegate(const IMEDelegate&) = delete;
    IMEDelegate& operator=(const IMEDelegate&) = delete;
};

class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();

    // Lists the delegate first; nothing for null or a delegate already listed.
    void addDelegate(IMEDelegate* delegate);
    // Unlists the delegate, clearing the attachment (without calling it) when
    // it is the attached one.
    void removeDelegate(IMEDelegate* delegate);

    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool isAttached(const IMEDelegate* delegate) const { return delegate != nullptr && delegate == _attached; }
    bool detachDelegateWithIME(IMEDelegate* delegate);

    void dispatchInsertText(const char* text, size_t length);
    void dispatchDeleteBackward();

    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    ~IMEDispatcher();

private:
    bool isListed(IMEDelegate* delegate) const;
    IMEDispatcher() = default;
    IMEDispatcher(const IMEDispatcher&) = delete;
    IMEDispatcher& operator=(const IMEDispatcher&) = delete;

    void notifyAll(void (IMEDelegate::*notification)(IMEKeyboardNotificationInfo&),
                   IMEKeyboardNotificationInfo& info);

    std::list<IMEDelegate*> _delegates;  // newest first; not owned
    IMEDelegate* _attached = nullptr;
};

} // namespace kite
