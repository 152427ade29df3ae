#pragma once
// Ease actions: each wraps one interval action (the inner action, retained
// for the ease's whole life), takes its duration and replays it with a bent
// time line, handing the inner action curve(t) instead of t. The ease's own
// elapsed time decides when it is done; the inner action is only started,
// updated and stopped, never stepped. An ease is not made around a null
// action, nor reversed around an inner action that has no reverse (a logged
// error and null).

#include "kite/actions/Action.h"

namespace kite {

class ActionEase : public ActionInterval {
public:
    ~ActionEase() override;

    bool initWithAction(ActionInterval* action);

    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    void startWithTarget(Node* target) override;
    // Stops the inner action first.
    void stop() override;
    // The identity curve.
    void update(float time) override;
    virtual ActionInterval* getInnerAction();

protected:
    friend struct ActionStepping;
    friend class ActionChain;
    ActionEase() = default;

    ActionInterval* _inner = nullptr;
    float (*_curve)(float) = nullptr;  // the curve of an ease of kind EaseCurve
};

class EaseRateAction : public ActionEase {
public:
    void setRate(float rate)
    {
        settle();
        _rate = rate;
    }
    float getRate() const { return _rate; }

protected:
    friend struct ActionStepping;
    friend class ActionChain;
    float _rate = 0.0f;
    float (*_rateCurve)(float, float) = nullptr;  // of an ease of kind EaseRate
};

class EaseElastic : public ActionEase {
public:
    void setPeriod(float period)
    {
        settle();
        _period = period;
    }
    float getPeriod() const { return _period; }

protected:
    friend struct ActionStepping;
    friend class ActionChain;
    float _period = 0.3f;
    float (*_periodCurve)(float, float) = nullptr;  // of an ease of kind EaseElastic
};

class EaseBounce : public ActionEase {
};

#define KITE_DECLARE_EASE(NAME, BASE)                            \
    class NAME : public BASE {                                   \
    public:                                                      \
        static NAME* create(ActionInterval* action);             \
        NAME* clone() const override;                            \
        ActionEase* reverse() const override;                    \
        void update(float time) override;                        \
    };

#define KITE_DECLARE_EASE_RATE(NAME)                                 \
    class NAME : public EaseRateAction {                             \
    public:                                                          \
        static NAME* create(ActionInterval* action, float rate);     \
        NAME* clone() const override;                                \
        ActionEase* reverse() const override;                        \
        void update(float time) override;                            \
    };

#define KITE_DECLARE_EASE_ELASTIC(NAME)                                      \
    class NAME : public EaseElastic {                                        \
    public:                                                                  \
        static NAME* create(ActionInterval* action, float period = 0.3f);    \
        NAME* clone() const override;                                        \
        ActionEase* reverse() const override;                                \
        void update(float time) override;                                    \
    };

KITE_DECLARE_EASE_RATE(EaseIn)
KITE_DECLARE_EASE_RATE(EaseOut)
KITE_DECLARE_EASE_RATE(EaseInOut)

KITE_DECLARE_EASE(EaseExponentialIn, ActionEase)
KITE_DECLARE_EASE(EaseExponentialOut, ActionEase)
KITE_DECLARE_EASE(EaseExponentialInOut, ActionEase)
KITE_DECLARE_EASE(EaseSineIn, ActionEase)
KITE_DECLARE_EASE(EaseSineOut, ActionEase)
KITE_DECLARE_EASE(EaseSineInOut, ActionEase)

KITE_DECLARE_EASE_ELASTIC(EaseElasticIn)
KITE_DECLARE_EASE_ELASTIC(EaseElasticOut)
KITE_DECLARE_EASE_ELASTIC(EaseElasticInOut)

KITE_DECLARE_EASE(EaseBounceIn, EaseBounce)
KITE_DECLARE_EASE(EaseBounceOut, EaseBounce)
KITE_DECLARE_EASE(EaseBounceInOut, EaseBounce)

KITE_DECLARE_EASE(EaseBackIn, ActionEase)
KITE_DECLARE_EASE(EaseBackOut, ActionEase)
KITE_DECLARE_EASE(EaseBackInOut, ActionEase)

KITE_DECLARE_EASE(EaseQuadraticActionIn, ActionEase)
KITE_DECLARE_EASE(EaseQuadraticActionOut, ActionEase)
KITE_DECLARE_EASE(EaseQuadraticActionInOut, ActionEase)
KITE_DECLARE_EASE(EaseQuarticActionIn, ActionEase)
KITE_DECLARE_EASE(EaseQuarticActionOut, ActionEase)
KITE_DECLARE_EASE(EaseQuarticActionInOut, ActionEase)
KITE_DECLARE_EASE(EaseQuinticActionIn, ActionEase)
KITE_DECLARE_EASE(EaseQuinticActionOut, ActionEase)
KITE_DECLARE_EASE(EaseQuinticActionInOut, ActionEase)
KITE_DECLARE_EASE(EaseCircleActionIn, ActionEase)
KITE_DECLARE_EASE(EaseCircleActionOut, ActionEase)
KITE_DECLARE_EASE(EaseCircleActionInOut, ActionEase)
KITE_DECLARE_EASE(EaseCubicActionIn, ActionEase)
KITE_DECLARE_EASE(EaseCubicActionOut, ActionEase)
KITE_DECLARE_EASE(EaseCubicActionInOut, ActionEase)

#undef KITE_DECLARE_EASE
#undef KITE_DECLARE_EASE_RATE
#undef KITE_DECLARE_EASE_ELASTIC

// The cubic Bezier curve of four values (the start, two control values, the
// end); all four are 0 until set.
class EaseBezierAction : public ActionEase {
public:
    static EaseBezierAction* create(ActionInterval* action);
    EaseBezierAction* clone() const override;
    ActionEase* reverse() const override;  // the values in reverse order
    void update(float time) override;
    virtual void setBezierParamer(float start, float control1, float control2, float end);

protected:
    float _p0 = 0.0f;
    float _p1 = 0.0f;
    float _p2 = 0.0f;
    float _p3 = 0.0f;
};

} // namespace kite
