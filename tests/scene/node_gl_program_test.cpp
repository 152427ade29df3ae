// A node's GL program state: replaced and retained, spread over a subtree
// from the leaves up, and taken from the shared state of a program.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/scene/Node.h"

#include "support/GLTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;

namespace {

// Records the order in which the nodes of a tree took a state.
class RecordingNode : public Node {
public:
    // The node starts in the autorelease pool, so a test keeps a plain pointer until TearDown
    // clears that pool. The order vector belongs to the test and must outlast each call to
    // setGLProgramState.
    static RecordingNode* create(const std::string& name, std::vector<std::string>* order)
    {
        auto* node = new RecordingNode(name, order);
        node->init();
        node->autorelease();
        return node;
    }
    void setGLProgramState(GLProgramState* state) override
    {
        // Recorded before the base call, so the list shows the order of the calls themselves. The
        // base still stores the state, which lets a test check getGLProgramState as well.
        _order->push_back(_name);
        Node::setGLProgramState(state);
    }

private:
    RecordingNode(std::string name, std::vector<std::string>* order) : _name(std::move(name)), _order(order) {}
    std::string _name;
    std::vector<std::string>* _order;
};

class NodeGLProgramTest : public test::GLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        // The returned entries are dropped, so whatever was logged during set-up does not carry
        // over into the test.
        cpp_log_take();
    }
    void TearDown() override
    {
        // The pool goes first, so autoreleased nodes and states drop their references while both
        // caches still exist. The GL state cache is invalidated last, once the programs it may
        // remember have been let go.
        PoolManager::getInstance()->getCurrentPool()->clear();
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }
};

} // namespace

TEST_F(NodeGLProgramTest, StatesAreRetainedAndReplaced)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(program, nullptr);
    GLProgramState* first = GLProgramState::create(program);
    GLProgramState* second = GLProgramState::create(program);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A baseline taken before the node is involved: the checks below then measure just the node's
    // own reference, whatever else holds the state.
    const unsigned firstCount = first->getReferenceCount();

    Node* node = Node::create();
    node->setGLProgramState(first);
    EXPECT_EQ(node->getGLProgramState(), first);
    EXPECT_EQ(first->getReferenceCount(), firstCount + 1);
    node->setGLProgramState(first); // the same state: nothing changes
    EXPECT_EQ(first->getReferenceCount(), firstCount + 1);

    node->setGLProgramState(second);
    // Back to the baseline: on replacement the node gives up exactly the one reference it took.
    EXPECT_EQ(first->getReferenceCount(), firstCount);
    EXPECT_EQ(node->getGLProgramState(), second);
    EXPECT_EQ(node->getGLProgram(), program);

    // Null is accepted and clears the state. The node's program is reached through its state, so
    // it becomes null too.
    node->setGLProgramState(nullptr);
    EXPECT_EQ(node->getGLProgramState(), nullptr);
    EXPECT_EQ(node->getGLProgram(), nullptr);
}

TEST_F(NodeGLProgramTest, SetGLProgramTakesTheProgramsSharedState)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* colour = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    GLProgram* texture = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(texture, nullptr);

    Node* node = Node::create();
    node->setGLProgram(colour);
    // Equal pointers show that setGLProgram takes the one state shared by users of this program
    // and does not create a private one.
    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(colour);
    EXPECT_EQ(node->getGLProgramState(), shared);
    EXPECT_EQ(node->getGLProgram(), colour);

    // A private state of the same program is kept: the program is already the node's.
    GLProgramState* own = GLProgramState::create(colour);
    node->setGLProgramState(own);
    node->setGLProgram(colour);
    EXPECT_EQ(node->getGLProgramState(), own);

    // A different program does replace the private state, and the node falls back to the shared
    // state of the new program.
    node->setGLProgram(texture);
    EXPECT_EQ(node->getGLProgramState(), GLProgramState::getOrCreateWithGLProgram(texture));
    EXPECT_EQ(node->getGLProgram(), texture);
}

TEST_F(NodeGLProgramTest, ChildrenTakeTheStateBeforeTheirParent)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);

    std::vector<std::string> order;
    RecordingNode* root = RecordingNode::create("root", &order);
    RecordingNode* child = RecordingNode::create("child", &order);
    RecordingNode* sibling = RecordingNode::create("sibling", &order);
    RecordingNode* grandchild = RecordingNode::create("grandchild", &order);
    // All z orders are equal, so children are visited in the order they were added: grandchild and
    // child first, then sibling, then root.
    root->addChild(child);
    root->addChild(sibling);
    child->addChild(grandchild);

    root->setGLProgramStateChildren(state);
    EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "child", "sibling", "root"}));
    // The whole subtree holds the same state object, not copies of it.
    for (Node* node : {static_cast<Node*>(root), static_cast<Node*>(child), static_cast<Node*>(sibling),
                       static_cast<Node*>(grandchild)}) {
        EXPECT_EQ(node->getGLProgramState(), state);
    }
}
