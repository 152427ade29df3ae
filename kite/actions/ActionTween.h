#pragma once
// ActionTween moves a named float property of its target from one value to
// another: the target implements ActionTweenDelegate and decides what the key
// means (the extension scroll view animates its zoom this way).

#include "kite/actions/Action.h"

#include <string>

namespace kite {

class ActionTweenDelegate {
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

class ActionTween : public ActionInterval {
public:
    static ActionTween* create(float duration, const std::string& key, float from, float to);

    bool initWithDuration(float duration, const std::string& key, float from, float to);

    void startWithTarget(Node* target) override;
    // Passes to - (1 - t) * (to - from) with the key; a target that is not
    // a delegate is left alone.
    void update(float t) override;
    // From and to exchanged.
    ActionTween* reverse() const override;
    ActionTween* clone() const override;

protected:
    ActionTween() = default;

    std::string _key;
    float _from = 0.0f;
    float _to = 0.0f;
    float _delta = 0.0f;
};

} // namespace kite
