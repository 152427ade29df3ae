#pragma once
// Visitor over the boxed scalars and the older object containers: each
// class's acceptVisitor calls the operation for that class.

namespace kite {

class __Bool;
class __Integer;
class __Float;
class __Double;
class __String;
class __Array;
class __Dictionary;

class DataVisitor {
public:
    virtual ~DataVisitor() = default;

    virtual void visit(const __Bool* value) = 0;
    virtual void visit(const __Integer* value) = 0;
    virtual void visit(const __Float* value) = 0;
    virtual void visit(const __Double* value) = 0;
    virtual void visit(const __String* value) = 0;
    virtual void visit(const __Array* value) = 0;
    virtual void visit(const __Dictionary* value) = 0;
};

} // namespace kite
