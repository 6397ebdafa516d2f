// Whether a declaration inside a record body takes storage in the record:
// static members, member functions, operators, type aliases and friends do
// not; a virtual function adds a table pointer the harness does not lay
// out; a macro invocation may expand to anything. And the parts of a data
// member's declaration that decide its layout.
#pragma once

#include <string>

namespace usecase {

enum class Storage { Data, None, Virtual, Macro };

// The declaration is the text of a record body up to its ';' or its
// function body, comments out; recordName is the record's tag, which a
// constructor is named by.
Storage storageOf(const std::string& declaration, const std::string& recordName);

// A '{' after this declaration opens a function body (not a type's or a
// member's braces).
bool opensFunctionBody(const std::string& declaration, const std::string& recordName);

// Why a data member's declaration is not one the harness lays out (several
// declarators share its type, a bit-field, a reference or a pointer to
// member function in parentheses), or null.
const char* declaratorNotLaidOut(const std::string& declaration);

// The declaration without its default member initializer (= value, or
// braces): a member takes the same room whatever its first value.
std::string withoutInitializer(const std::string& declaration);

// Where the declarator of a function pointer, (*name)(parameters), begins;
// npos for any other declaration.
size_t functionPointerDeclarator(const std::string& declaration);

}  // namespace usecase
