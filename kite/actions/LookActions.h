#pragma once
// Interval actions that change how a node looks: Blink toggles its
// visibility, FadeTo/FadeIn/FadeOut interpolate its opacity, TintTo/TintBy its
// colour. Each reads its start value in startWithTarget and does nothing while
// it has no target. A computed channel drops its fraction and is stored as a
// byte (modulo 256).

#include "kite/actions/Action.h"
#include "kite/foundation/Types.h"

#include <cstdint>
#include <memory>

namespace kite {

// Hidden in the first half of each of `blinks` slices, visible in the
// second; stopping puts back the visibility the node had at start. A
// negative count is taken as 0.
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);
    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    int _times = 0;
    bool _originalState = false;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    FadeTo* clone() const override;
    FadeTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

    uint8_t getFromOpacity() const
    {
        settle();
        return _fromOpacity;
    }

    ~FadeTo() override;
    // A link to this fade that does not keep it alive: it reads null once
    // the fade is destroyed.
    std::shared_ptr<FadeTo* const> weakLink() const;

protected:
    friend class ActionChain;
    bool initWithDuration(float duration, uint8_t opacity);

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;

private:
    mutable std::shared_ptr<FadeTo*> _link;  // made on first use, nulled by the destructor
};

// Fades to 255, or, when made by reversing a fade, back to the opacity that
// fade started from. The link to that fade does not keep it alive (two fades
// linked to each other would never be freed): once it is gone, the link
// reads as none.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float d);
    FadeIn* clone() const override;  // without the link
    FadeTo* reverse() const override;  // a FadeOut linked to this fade
    void startWithTarget(Node* target) override;

    void setReverseAction(FadeTo* ac);

private:
    std::shared_ptr<FadeTo* const> _reverseAction;  // not owning
};

// Fades to 0, or, when made by reversing a fade, back to the opacity that
// fade started from. The link to that fade is held as FadeIn's.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float d);
    FadeOut* clone() const override;  // without the link
    FadeTo* reverse() const override;  // a FadeIn linked to this fade
    void startWithTarget(Node* target) override;

    void setReverseAction(FadeTo* ac);

private:
    std::shared_ptr<FadeTo* const> _reverseAction;  // not owning
};

class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
    TintTo* clone() const override;
    TintTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    Color3B _to;
    Color3B _from;
};

class TintBy : public ActionInterval {
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    TintBy* clone() const override;
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    int16_t _deltaR = 0;
    int16_t _deltaG = 0;
    int16_t _deltaB = 0;
    int16_t _fromR = 0;
    int16_t _fromG = 0;
    int16_t _fromB = 0;
};

} // namespace kite
