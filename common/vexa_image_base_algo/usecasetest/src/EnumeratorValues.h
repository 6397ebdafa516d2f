// The values of an enumeration's enumerators as the compiler computes them,
// and the size of the integer type it then gives the enumeration. Only
// what can be computed exactly is accepted: integer literals, earlier
// enumerators of the same enumeration, parentheses and the unary and
// binary integer operators, with C++'s literal types, conversions and
// wrap-around.
#pragma once

#include <string>
#include <vector>

namespace usecase {

__extension__ typedef __int128 EnumValue;

// Evaluates the enumerators in order, each "NAME" or "NAME = expression".
// False, with failed the index of the first one not understood, when one
// is not a constant the harness computes exactly.
bool evaluateEnumerators(const std::vector<std::string>& enumerators,
                         std::vector<EnumValue>& values, size_t& failed);

// Bytes of the type the compiler gives an enumeration without a fixed type
// holding these values: 4 or 8; 0 when no integer type holds them all.
int enumerationSize(const std::vector<EnumValue>& values);

// Bytes of the integer type that an enumeration's fixed type names, all its
// words read (unsigned short int, long int, wchar_t, uint_fast8_t,
// std::intptr_t), as on the platform the harness runs on; 0 for a type it
// does not know or a spelling that is no type.
int fixedTypeSize(const std::string& type);

}  // namespace usecase
