/*
 * Pins down the variant Value and the byte buffer Data. For Value it covers conversions between
 * kinds, what accessors of another kind return, and copies, moves and assignments, including those
 * where source and target own one another. For Data it covers who holds the buffer after a copy, a
 * move or an adoption. Many checks compare addresses rather than contents, since that alone tells
 * a moved or reused buffer from an equal copy.
 */
#include "kite/foundation/Data.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace kite;

namespace {

// One row of the table: a value and what each conversion must return. asDouble, narrowed, also
// serves as the expected float.
struct ConversionCase {
    const char* name;
    Value value;
    Value::Type type;
    int asInt;
    double asDouble;
    bool asBool;
    std::string asString;
};

} // namespace

TEST(Value, ConversionsByKind)
{
    // Text converts by its numeric prefix, so "12abc" gives 12 and "no" gives 0. As a bool, text
    // is false just for "0" and "false", matched by case: "False" and even empty text are true.
    // Reals are cut toward zero (-2.7 gives -2) and printed with 7 decimals for float and 16 for
    // double. Containers and NONE convert to zero, false and empty text.
    const ConversionCase cases[] = {
        {"none", Value(), Value::Type::NONE, 0, 0.0, false, ""},
        {"int", Value(42), Value::Type::INTEGER, 42, 42.0, true, "42"},
        {"negative int", Value(-7), Value::Type::INTEGER, -7, -7.0, true, "-7"},
        {"zero int", Value(0), Value::Type::INTEGER, 0, 0.0, false, "0"},
        {"float", Value(1.5f), Value::Type::FLOAT, 1, 1.5, true, "1.5000000"},
        {"negative double", Value(-2.7), Value::Type::DOUBLE, -2, -2.7, true, "-2.7000000000000002"},
        {"double", Value(0.1), Value::Type::DOUBLE, 0, 0.1, true, "0.1000000000000000"},
        {"true", Value(true), Value::Type::BOOLEAN, 1, 1.0, true, "true"},
        {"false", Value(false), Value::Type::BOOLEAN, 0, 0.0, false, "false"},
        {"numeric prefix", Value("12abc"), Value::Type::STRING, 12, 12.0, true, "12abc"},
        {"text 0", Value("0"), Value::Type::STRING, 0, 0.0, false, "0"},
        {"text false", Value("false"), Value::Type::STRING, 0, 0.0, false, "false"},
        {"text False", Value("False"), Value::Type::STRING, 0, 0.0, true, "False"},
        {"text no", Value(std::string("no")), Value::Type::STRING, 0, 0.0, true, "no"},
        {"empty text", Value(""), Value::Type::STRING, 0, 0.0, true, ""},
        {"null pointer", Value(static_cast<const char*>(nullptr)), Value::Type::STRING, 0, 0.0, true, ""},
        {"float text", Value("2.25"), Value::Type::STRING, 2, 2.25, true, "2.25"},
        {"vector", Value(ValueVector{Value(1)}), Value::Type::VECTOR, 0, 0.0, false, ""},
        {"map", Value(ValueMap{{"a", Value(1)}}), Value::Type::MAP, 0, 0.0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.getType(), c.type);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_FLOAT_EQ(c.value.asFloat(), static_cast<float>(c.asDouble));
        EXPECT_EQ(c.value.asBool(), c.asBool);
        EXPECT_EQ(c.value.asString(), c.asString);
    }
    // Reals outside the int range saturate instead of being cast (undefined).
    EXPECT_EQ(Value(1e20).asInt(), INT_MAX);
    EXPECT_EQ(Value(-1e20).asInt(), INT_MIN);
    // 3e9 is above INT_MAX (2147483647) though well within the range of a float.
    EXPECT_EQ(Value(3e9f).asInt(), INT_MAX);
    // NaN lies on neither side of the range, so it has no limit to saturate to and gives 0.
    EXPECT_EQ(Value(std::nan("")).asInt(), 0);
    // Kind numbers are part of the interface.
    EXPECT_EQ(static_cast<int>(Value::Type::STRING), 6);
    EXPECT_EQ(static_cast<int>(Value::Type::INT_KEY_MAP), 9);
}

TEST(Value, AccessorsAndSharedEmpties)
{
    Value holder;
    // A fresh value is NONE; asking for its map turns it into one, and the reference writes
    // straight into the holder.
    ValueMap& map = holder.asValueMap();
    map["i"] = 5;
    Value copied = holder;
    ASSERT_EQ(copied.getType(), Value::Type::MAP);
    EXPECT_EQ(copied.asValueMap().at("i").asInt(), 5);

    // The read-only accessors of a mismatched kind give the shared empties.
    const Value number(3);
    // Comparing addresses proves that the shared object itself comes back. The const matters: the
    // accessor of a mutable value would change its kind instead.
    EXPECT_EQ(&number.asValueVector(), &ValueVectorNull);
    EXPECT_EQ(&number.asValueMap(), &ValueMapNull);
    EXPECT_EQ(&number.asIntKeyMap(), &ValueMapIntKeyNull);
    EXPECT_EQ(Value::Null.getType(), Value::Type::NONE);
}

TEST(Value, MutableAccessorOfOtherKindBecomesEmptyContainer)
{
    // Drops whatever was logged earlier, so that the count below is exact.
    cpp_log_take();
    Value v(7);
    // The 7 is given up for an empty vector, and the push lands in the value itself.
    v.asValueVector().push_back(Value("x"));
    ASSERT_EQ(v.getType(), Value::Type::VECTOR);
    EXPECT_EQ(v.asValueVector().size(), 1u);
    auto logged = cpp_log_take();
    // One line in total: the second asValueVector() call found a vector already and logged
    // nothing.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "error");

    Value none;
    none.asValueMap()["k"] = Value(true);  // NONE turns into a map silently
    EXPECT_TRUE(cpp_log_take().empty());
    EXPECT_TRUE(none.asValueMap().at("k").asBool());
}

TEST(Value, CopyIsDeepAndMoveEmptiesSource)
{
    ValueMap inner{{"n", Value(1)}};
    Value a(ValueVector{Value(inner), Value("s")});
    Value b = a;
    // Writes two levels down, so a copy that shared its inner map would change a as well.
    b.asValueVector()[0].asValueMap()["n"] = 2;
    EXPECT_EQ(a.asValueVector()[0].asValueMap().at("n").asInt(), 1);
    EXPECT_EQ(b.asValueVector()[0].asValueMap().at("n").asInt(), 2);

    const ValueVector* storage = &a.asValueVector();
    Value c = std::move(a);
    EXPECT_EQ(a.getType(), Value::Type::NONE);
    EXPECT_EQ(&c.asValueVector(), storage);  // the pointer moved, nothing copied

    Value d(9);
    d = std::move(c);
    EXPECT_EQ(c.getType(), Value::Type::NONE);
    EXPECT_EQ(&d.asValueVector(), storage);

    Value self("same");
    Value& alias = self;  // through a reference, as real self-assignment happens
    self = alias;
    // Both self-assignments must keep the text; emptying the source after a move would wipe the
    // target here.
    self = std::move(alias);
    EXPECT_EQ(self.asString(), "same");
}

TEST(Value, CopyAssignmentReusesStorageOfSameKind)
{
    Value target("old");
    Value vec(ValueVector{Value(1), Value(2)});
    const ValueVector* vecStorage = &vec.asValueVector();
    const Value source(ValueVector{Value(3)});
    vec = source;
    // With equal kinds the contents are copied into the container already there, so its address
    // stays valid.
    EXPECT_EQ(&vec.asValueVector(), vecStorage);
    ASSERT_EQ(vec.asValueVector().size(), 1u);
    EXPECT_EQ(vec.asValueVector()[0].asInt(), 3);

    // A STRING onto a VECTOR replaces the vector by a string.
    const Value text("text");
    vec = text;
    EXPECT_EQ(vec.getType(), Value::Type::STRING);
    EXPECT_EQ(vec.asString(), "text");
    const Value fresh("new");
    target = fresh;
    EXPECT_EQ(target.asString(), "new");

    Value n("x");
    n = 4;
    EXPECT_EQ(n.getType(), Value::Type::INTEGER);
    EXPECT_EQ(n.asInt(), 4);
}

TEST(Value, AssignFromOwnChildCopiesBeforeFreeing)
{
    // The child lives inside the target's map; freeing the map first would
    // read freed memory (ASan build catches it).
    Value v(ValueMap{{"k", Value(ValueVector{Value("deep"), Value(2)})}, {"x", Value(1)}});
    // The right side is a reference into the map that this assignment is about to free.
    v = v.asValueMap()["k"];
    ASSERT_EQ(v.getType(), Value::Type::VECTOR);
    ASSERT_EQ(v.asValueVector().size(), 2u);
    EXPECT_EQ(v.asValueVector()[0].asString(), "deep");

    // Same kind: a map taking its own child map.
    Value m(ValueMap{{"child", Value(ValueMap{{"a", Value(1)}})}});
    m = m.asValueMap()["child"];
    ASSERT_EQ(m.getType(), Value::Type::MAP);
    EXPECT_EQ(m.asValueMap().size(), 1u);
    EXPECT_EQ(m.asValueMap().at("a").asInt(), 1);

    // A scalar child.
    Value s(ValueVector{Value("only")});
    s = s.asValueVector()[0];
    EXPECT_EQ(s.asString(), "only");

    // Moving a child into its parent.
    Value p(ValueMap{{"k", Value("moved")}});
    // A move has the same hazard: the child's content must be taken out before the parent's map is
    // destroyed.
    p = std::move(p.asValueMap()["k"]);
    EXPECT_EQ(p.asString(), "moved");

    // An element assigned its own parent gets a snapshot of it.
    Value parent(ValueMap{{"self", Value(1)}, {"other", Value("o")}});
    // The copy of parent has to be finished before the element is overwritten. The snapshot
    // therefore still holds the old 1 under "self", and no endless nesting arises.
    parent.asValueMap()["self"] = parent;
    const Value& inner = parent.asValueMap().at("self");
    ASSERT_EQ(inner.getType(), Value::Type::MAP);
    EXPECT_EQ(inner.asValueMap().at("self").asInt(), 1);
    EXPECT_EQ(inner.asValueMap().at("other").asString(), "o");
}

TEST(Value, Description)
{
    // A description starts and ends with a newline. Nested containers open on a line of their own,
    // one tab deeper per level, with entries led by key or index.
    EXPECT_EQ(Value(5).getDescription(), "\n5\n");
    EXPECT_EQ(Value().getDescription(), "\n\n");
    EXPECT_EQ(Value(ValueVector{}).getDescription(), "\n[\n]\n");
    EXPECT_EQ(Value(ValueMap{{"k", Value(ValueVector{Value(1)})}}).getDescription(),
              "\n{\n\tk: \n\t[\n\t\t0: 1\n\t]\n}\n");
    EXPECT_EQ(Value(ValueVector{Value(true), Value(ValueVector{Value(0.5f)})}).getDescription(),
              "\n[\n\t0: true\n\t1: \n\t[\n\t\t0: 0.5000000\n\t]\n]\n");
}

TEST(Data, CopyMoveAndAdopt)
{
    const unsigned char bytes[] = {1, 2, 3, 4};
    Data a;
    EXPECT_TRUE(a.isNull());
    a.copy(bytes, 4);
    ASSERT_EQ(a.getSize(), 4);
    EXPECT_EQ(std::memcmp(a.getBytes(), bytes, 4), 0);

    Data b(a);  // deep
    EXPECT_NE(b.getBytes(), a.getBytes());
    EXPECT_EQ(std::memcmp(b.getBytes(), bytes, 4), 0);

    // Moving into a Data that holds bytes frees them (LeakSanitizer checks).
    unsigned char* aBytes = a.getBytes();
    b = std::move(a);
    // Ownership went over with the pointer: b now holds the very buffer a had, and a is left null
    // so that it is not freed twice.
    EXPECT_EQ(b.getBytes(), aBytes);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.getBytes(), nullptr);

    Data c(std::move(b));
    EXPECT_EQ(c.getBytes(), aBytes);
    EXPECT_EQ(b.getSize(), 0);

    // Copying a part of its own buffer onto itself.
    c.copy(c.getBytes() + 1, 2);
    // The source range lies inside the buffer being replaced. From {1, 2, 3, 4}, offset 1 and size
    // 2 must give {2, 3}, so the bytes have to be copied before the old buffer is freed.
    ASSERT_EQ(c.getSize(), 2);
    EXPECT_EQ(c.getBytes()[0], 2);
    EXPECT_EQ(c.getBytes()[1], 3);

    // A copy of size 0 leaves the target empty with null bytes.
    c.copy(bytes, 0);
    EXPECT_EQ(c.getBytes(), nullptr);
    EXPECT_EQ(c.getSize(), 0);
    // Copying an empty Data gives null bytes too, not a zero-sized allocation.
    Data empty(c);
    EXPECT_EQ(empty.getBytes(), nullptr);

    auto* raw = static_cast<unsigned char*>(std::malloc(3));
    raw[0] = 9;
    Data adopted;
    // fastSet takes the pointer as it is, without a copy. From here on the buffer belongs to
    // adopted, so the test does not free raw.
    adopted.fastSet(raw, 3);
    EXPECT_EQ(adopted.getBytes(), raw);
    EXPECT_EQ(adopted.getSize(), 3);
    adopted.clear();
    EXPECT_TRUE(adopted.isNull());
    EXPECT_TRUE(Data::Null.isNull());
}
