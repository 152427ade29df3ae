/*
 * Keeps the list of text-input delegates and the one attached to the keyboard, and routes input to
 * them. Delegates list themselves on construction and leave on destruction. Inserted text and
 * backward deletes go to the attached delegate, while keyboard notifications go to the listed
 * ones. Attaching and detaching ask the delegates involved first and change _attached before the
 * matching callback, so a callback sees the new state.
 */
#include "kite/foundation/IMEDispatcher.h"

#include <algorithm>
#include <vector>

namespace kite {

namespace {
// Cleared when the dispatcher is destroyed at exit, so that delegates that
// outlive it do not reach back into it.
bool s_dispatcherAlive = false;

// A static string, so the reference that getContentText returns stays valid after the call.
const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}
} // namespace

// ---- IMEDelegate ----------------------------------------------------------

IMEDelegate::IMEDelegate()
{
    // The derived object is not built yet at this point; addDelegate stores the pointer and calls
    // nothing on it.
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    if (s_dispatcherAlive) {
        IMEDispatcher::sharedDispatcher()->removeDelegate(this);
    }
}

bool IMEDelegate::isAttachedWithIME() const
{
    // The flag comes first: after the dispatcher's destruction, sharedDispatcher would return the
    // dead object and set the flag again.
    return s_dispatcherAlive && IMEDispatcher::sharedDispatcher()->isAttached(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

void IMEDelegate::insertText(const char* /*text*/, size_t /*length*/) {}

const std::string& IMEDelegate::getContentText()
{
    return emptyString();
}

void IMEDelegate::keyboardWillShow(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardDidShow(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardWillHide(IMEKeyboardNotificationInfo& /*info*/) {}
void IMEDelegate::keyboardDidHide(IMEKeyboardNotificationInfo& /*info*/) {}

// ---- IMEDispatcher --------------------------------------------------------

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    static IMEDispatcher instance;
    s_dispatcherAlive = true;
    return &instance;
}

IMEDispatcher::~IMEDispatcher()
{
    s_dispatcherAlive = false;
}

bool IMEDispatcher::isListed(IMEDelegate* delegate) const
{
    return delegate != nullptr && std::find(_delegates.begin(), _delegates.end(), delegate) != _delegates.end();
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    // A duplicate entry would bring the same delegate each notification twice.
    if (delegate == nullptr || isListed(delegate)) {
        return;
    }
    _delegates.push_front(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!isListed(delegate)) {
        return;
    }
    // Cleared without didDetachWithIME, because this is called from the base destructor, when the
    // derived part is already gone.
    if (_attached == delegate) {
        _attached = nullptr;
    }
    _delegates.remove(delegate);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!isListed(delegate)) {
        return false;
    }
    if (_attached != nullptr) {
        // Either refusal leaves the current attachment as it was. A delegate that is already
        // attached also takes this path when it attaches again, and gets both the detach and the
        // attach callback.
        if (!_attached->canDetachWithIME() || !delegate->canAttachWithIME()) {
            return false;
        }
        IMEDelegate* old = _attached;
        _attached = nullptr;
        old->didDetachWithIME();
        // The old delegate's callback may have destroyed the new one.
        if (!isListed(delegate)) {
            return false;
        }
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    // Null is tested separately, since it would equal _attached when nothing is attached.
    if (delegate == nullptr || delegate != _attached || !delegate->canDetachWithIME()) {
        return false;
    }
    _attached = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t length)
{
    if (text == nullptr || length == 0 || _attached == nullptr) {
        return;
    }
    _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_attached != nullptr) {
        _attached->deleteBackward();
    }
}

void IMEDispatcher::notifyAll(void (IMEDelegate::*notification)(IMEKeyboardNotificationInfo&),
                              IMEKeyboardNotificationInfo& info)
{
    // A delegate may add or destroy delegates from its notification: walk a
    // snapshot and skip any that are no longer listed when their turn comes.
    const std::vector<IMEDelegate*> snapshot(_delegates.begin(), _delegates.end());
    for (IMEDelegate* delegate : snapshot) {
        // The check compares pointer values, so a delegate destroyed during the walk is not
        // dereferenced. One added during the walk is not in the snapshot and misses this
        // notification.
        if (isListed(delegate)) {
            (delegate->*notification)(info);
        }
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillShow, info);
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidShow, info);
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardWillHide, info);
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    notifyAll(&IMEDelegate::keyboardDidHide, info);
}

} // namespace kite
