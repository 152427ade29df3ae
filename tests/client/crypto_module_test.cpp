// crypto (Base64, SHA-256) and state (32-bit flags).

#include "native_modules_fixture.h"

// Calls the crypto and state functions from Lua and compares their results, turned into text by
// eval(), with tables of expected values. Digests and Base64 are checked against fixed answers,
// also for bytes that C strings cannot carry, and flags where 32-bit numbers change sign. Input of
// the wrong kind has to give a defined result, not a Lua error.
TEST_F(NativeModulesTest, Sha256OfKnownInputs)
{
    struct Case {
        const char* lua;
        const char* digest;
    };
    const Case cases[] = {
        {"''", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"'abc'", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"string.rep('a', 1000000)", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"'\\0'", "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("crypto.sha256Encode(") + c.lua + ")"), c.digest) << c.lua;
    }
    // A number is not a string: the digest of the empty string.
    EXPECT_EQ(eval("crypto.sha256Encode(5)"), cases[0].digest);
}

// Lengths from zero to six cover each padding: one byte left over gives "==", two give "=", none
// gives no padding.
TEST_F(NativeModulesTest, Base64OfKnownInputs)
{
    const char* pairs[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (const auto& p : pairs) {
        EXPECT_EQ(eval(std::string("crypto.base64Encode('") + p[0] + "')"), p[1]);
        EXPECT_EQ(eval(std::string("crypto.base64Decode('") + p[1] + "')"), p[0]);
    }
    EXPECT_EQ(eval("crypto.base64Encode('\\0\\255\\0')"), "AP8A");
    // Compared inside Lua, so the zero bytes never have to pass through a C string.
    EXPECT_EQ(eval("crypto.base64Decode('AP8A') == '\\0\\255\\0'"), "true");
    // Not Base64: the empty string.
    EXPECT_EQ(eval("crypto.base64Decode('Z===')"), "");
    EXPECT_EQ(eval("crypto.base64Decode('!!!!')"), "");
}

// The mask must be present as a whole: 6 is binary 110, so it has 2 but not 3, and a mask of 0 is
// always present. Results of add and del read as signed: clearing bit 0 of 0xFFFFFFFF leaves
// 0xFFFFFFFE, which is -2.
TEST_F(NativeModulesTest, StateFlagsAtThe32BitEdges)
{
    struct Case {
        const char* expr;
        const char* result;
    };
    const Case cases[] = {
        {"state.has(6, 2)", "true"},
        {"state.has(6, 3)", "false"},
        {"state.has(6, 0)", "true"},
        {"state.has(0xFFFFFFFF, 0x80000001)", "true"},
        {"state.has(0x7FFFFFFF, 0x80000000)", "false"},
        {"state.del(7, 2)", "5"},
        {"state.del(0xFFFFFFFF, 0x80000000)", "2147483647"},
        {"state.del(0xFFFFFFFF, 1)", "-2"},
        {"state.add(0x80000000, 0)", "-2147483648"},
        {"state.add(0xFFFFFFFF, 0)", "-1"},
        {"state.add(1, 2)", "3"},
        {"state.add(-1, 0)", "-1"},            // wraps modulo 2^32
        {"state.add(-2147483648, 1)", "-2147483647"},
        {"state.add(0x100000005, 0)", "5"},    // beyond 32 bits: the low 32 bits
        {"state.add(1.9, 0)", "1"},            // truncated toward zero
        {"state.add(-1.5, 0)", "-1"},
        {"state.add(0/0, 1)", "1"},            // NaN counts as 0
        {"state.add(math.huge, 2)", "2"},
        {"state.has(-1, 0xFFFFFFFF)", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.expr), c.result) << c.expr;
    }
}
