// Whether a declaration inside a record body takes storage in the record:
// static members, member functions, operators, type aliases and friends do
// not; a virtual function adds a table pointer the harness does not lay
// out.
#pragma once

#include <string>

namespace usecase {

enum class Storage { Data, None, Virtual };

// The declaration is the text of a record body up to its ';' or its
// function body, comments out.
Storage storageOf(const std::string& declaration);

// A '{' after this declaration opens a function body (not a type's or a
// member's braces).
bool opensFunctionBody(const std::string& declaration);

// Why a data member's declaration is not one the harness lays out (several
// declarators share its type, a bit-field), or null.
const char* declaratorNotLaidOut(const std::string& declaration);

}  // namespace usecase
