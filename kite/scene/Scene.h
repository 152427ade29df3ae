#pragma once
// The root node the director runs: a node the size of the window.

#include "kite/scene/Node.h"

#include <string>

namespace kite {

class Scene : public Node {
public:
    static Scene* create();

    ~Scene() override;

    // Content size = the window size.
    bool init() override;
    // "<Scene | tag = %d>"
    std::string getDescription() const override;
    Scene* getScene() override { return this; }

protected:
    Scene();
};

} // namespace kite
