#pragma once
// The base of the tests that draw on the shared headless context. SetUp
// prepares the context (GLTestContext::prepare) and fails the test when there
// is none. A fixture with more to set up calls it first:
//
//     void SetUp() override
//     {
//         ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
//         ...
//     }

#include "support/GLTestContext.h"

#include <gtest/gtest.h>

namespace kite {
namespace test {

class GLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ctx().prepare()) << ctx().error(); }

    static GLTestContext& ctx() { return GLTestContext::instance(); }
};

// The same for value-parameterised tests.
template <class Param>
class GLTestWithParam : public GLTest, public ::testing::WithParamInterface<Param> {};

} // namespace test
} // namespace kite
