/*
 * Checks how a touch keeps its points and how the shared input method dispatcher picks the
 * delegate to call. Each Field writes its callbacks, prefixed with its name, to a journal the test
 * owns; comparing the whole journal then proves the order of the calls and that no further call
 * came. The dispatcher outlives a single test, so a test that attaches a field detaches or
 * destroys it before it ends.
 */
#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/Touch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// A view 640 points high with the origin at the top, as the GL view reports.
Vec2 flipY(const Vec2& p)
{
    return Vec2(p.x, 640.0f - p.y);
}

TEST(Touch, PointsFollowUpdates)
{
    Touch touch;
    touch.setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch.getId(), 3);
    EXPECT_TRUE(touch.getLocationInView().equals(Vec2(10, 20)));
    EXPECT_TRUE(touch.getStartLocationInView().equals(Vec2(10, 20)));
    // After the first call the previous point is still (0, 0), not the start point.
    EXPECT_TRUE(touch.getPreviousLocationInView().equals(Vec2(0, 0)));

    touch.setTouchInfo(3, 15, 25);
    EXPECT_TRUE(touch.getLocationInView().equals(Vec2(15, 25)));
    EXPECT_TRUE(touch.getPreviousLocationInView().equals(Vec2(10, 20)));
    EXPECT_TRUE(touch.getStartLocationInView().equals(Vec2(10, 20)));

    Touch::setViewToGLConverter(flipY);
    EXPECT_TRUE(touch.getLocation().equals(Vec2(15, 615)));
    EXPECT_TRUE(touch.getPreviousLocation().equals(Vec2(10, 620)));
    EXPECT_TRUE(touch.getStartLocation().equals(Vec2(10, 620)));
    // The delta is taken between converted points: 640 - 25 = 615 and 640 - 20 = 620 give y = -5,
    // while the view point itself moved by +5.
    EXPECT_TRUE(touch.getDelta().equals(Vec2(5, -5)));
    // The converter is static and would stay in force for other touches; null brings back plain
    // view coordinates.
    Touch::setViewToGLConverter(nullptr);
    EXPECT_TRUE(touch.getDelta().equals(Vec2(5, 5)));
}

// ---- input method -------------------------------------------------------------

class Field : public IMEDelegate {
public:
    // The journal is borrowed, so tests declare it before their fields and it is destroyed after
    // them.
    Field(std::string name, std::vector<std::string>* journal) : _name(std::move(name)), _journal(journal) {}

    bool canAttachWithIME() override { return canAttach; }
    bool canDetachWithIME() override { return canDetach; }
    void didAttachWithIME() override { note("attached"); }
    void didDetachWithIME() override { note("detached"); }
    // Takes exactly length bytes, so the text needs no terminating zero.
    void insertText(const char* text, size_t length) override { note("insert " + std::string(text, length)); }
    void deleteBackward() override { note("delete"); }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override
    {
        note("will show " + std::to_string(int(info.end.size.height)));
    }

    bool canAttach = true;
    bool canDetach = true;

private:
    void note(const std::string& what) { _journal->push_back(_name + " " + what); }
    std::string _name;
    std::vector<std::string>* _journal;
};

using Journal = std::vector<std::string>;

TEST(IMEDispatcher, AttachAndDetachAskBothDelegates)
{
    Journal journal;
    Field a("a", &journal);
    Field b("b", &journal);
    b.canAttach = false;

    EXPECT_FALSE(b.attachWithIME());  // refuses
    EXPECT_TRUE(a.attachWithIME());
    EXPECT_TRUE(a.attachWithIME());   // re-attaching detaches first
    EXPECT_EQ(journal, (Journal{"a attached", "a detached", "a attached"}));

    journal.clear();
    a.canDetach = false;
    b.canAttach = true;
    EXPECT_FALSE(b.attachWithIME());  // a will not let go
    EXPECT_FALSE(a.detachWithIME());
    EXPECT_FALSE(b.detachWithIME());  // not the attached one
    a.canDetach = true;
    EXPECT_TRUE(b.attachWithIME());
    // The old delegate hears of its detachment before the new one is attached; the three refusals
    // above wrote nothing.
    EXPECT_EQ(journal, (Journal{"a detached", "b attached"}));

    journal.clear();
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("hi", 2);
    // Zero length and null text both stop in the dispatcher: the journal below has no entry for
    // them.
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("ignored", 0);
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(nullptr, 3);
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    EXPECT_TRUE(b.detachWithIME());
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("lost", 4);
    EXPECT_EQ(journal, (Journal{"b insert hi", "b delete", "b detached"}));
}

TEST(IMEDispatcher, DestroyingTheAttachedDelegateDetachesSilently)
{
    Journal journal;
    auto doomed = std::make_unique<Field>("doomed", &journal);
    Field next("next", &journal);
    ASSERT_TRUE(doomed->attachWithIME());
    doomed.reset();
    // The dispatcher must have dropped its pointer when the field died, or this call would reach
    // freed memory.
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("x", 1);
    EXPECT_TRUE(next.attachWithIME());  // nothing attached to ask
    EXPECT_EQ(journal, (Journal{"doomed attached", "next attached"}));
    EXPECT_TRUE(next.detachWithIME());
}

TEST(IMEDispatcher, KeyboardNotificationsReachEveryDelegateNewestFirst)
{
    Journal journal;
    Field older("older", &journal);
    Field newer("newer", &journal);
    IMEDispatcher::sharedDispatcher()->addDelegate(&older);  // already listed: stays put
    IMEKeyboardNotificationInfo info;
    info.end = Rect(0, 0, 1136, 300);
    // newer was not added by hand and neither field is attached, yet both are told: constructing a
    // delegate lists it, and attachment plays no part.
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(journal, (Journal{"newer will show 300", "older will show 300"}));
}

TEST(IMEDispatcher, DelegateDestroyedByANotificationIsNotCalled)
{
    Journal journal;
    auto victim = std::make_unique<Field>("victim", &journal);
    class Killer : public Field {
    public:
        Killer(Journal* j, std::unique_ptr<Field>* target) : Field("killer", j), _target(target) {}
        void keyboardWillShow(IMEKeyboardNotificationInfo& info) override
        {
            Field::keyboardWillShow(info);
            // Removes another listed delegate while the dispatcher is still walking its list, so
            // the walk must notice before it gets to victim.
            _target->reset();
        }

    private:
        std::unique_ptr<Field>* _target;
    } killer(&journal, &victim);  // newer, so told first
    IMEKeyboardNotificationInfo info;
    IMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    // The info is default constructed, hence height 0.
    EXPECT_EQ(journal, (Journal{"killer will show 0"}));
}

} // namespace
