/*
 * The three public searches share one recursive template and differ only in the lambda that tests
 * a widget; the first match is passed straight up and ends the walk.
 */
#include "kite/widgets/WidgetSearch.h"

#include "kite/widgets/Widget.h"

namespace kite::ui {

namespace {

template <class Match>
Widget* seek(Widget* root, const Match& match)
{
    if (root == nullptr) {
        return nullptr;
    }
    if (match(root)) {
        return root;
    }
    for (Node* child : root->getChildren()) {
        // For a child that isn't a widget the cast gives null, so its whole subtree is skipped.
        if (Widget* found = seek(dynamic_cast<Widget*>(child), match)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

} // namespace kite::ui
