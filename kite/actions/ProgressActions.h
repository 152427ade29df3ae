#pragma once
// Interval actions that animate a ProgressTimer's percentage: ProgressTo from
// the timer's current value to a target, ProgressFromTo between two given
// values. The percentage moves linearly with the action's progress; the timer
// clamps it and rebuilds its shape. A target that is not a ProgressTimer is
// left alone.

#include "kite/actions/Action.h"

namespace kite {

class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float duration, float percent);
    ProgressTo* clone() const override;
    ProgressTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    bool initWithDuration(float duration, float percent);

    float _to = 0.0f;
    float _from = 0.0f;
};

class ProgressFromTo : public ActionInterval {
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    ProgressFromTo* clone() const override;
    ProgressFromTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

    float _to = 0.0f;
    float _from = 0.0f;
};

} // namespace kite
