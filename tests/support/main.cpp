#include "kite/scripting/lua-bindings/bindings/lua_kite_registration.h"
#include "kite/scripting/lua-bindings/manual/LuaStack.h"

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    // As the client does at start-up: the script modules, handed to the host.
    kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
