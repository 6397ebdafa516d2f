// Writes a corpus of C-style record headers for the struct-definition harness
// and a C++ source that states, for every record, the compiler's offset and
// size of each elementary member. The harness reads the headers; the tests
// compile the source and compare.
//
// Each record also has a "one-element view" compiled next to it: the same
// record written the way the harness's typing rules read it (an array as one
// element, a string as the device library's 24-byte object, the type taken
// from the word before the name). Where a rule makes the harness differ from
// the compiler on purpose, the record names the rule, and the tests hold the
// harness to the view instead.
//
// Usage: GenerateLayoutCorpus <output folder>
//   <output>/headers/<set>/*.h    harness input
//   <output>/seeds/<set>.txt      the same headers in one text, split at form feeds
//   <output>/seeds/refused_N.txt  forms the harness refuses, for the fuzzer
//   <output>/LayoutExpect.inc     the compiler's layout of every record
//
// Besides the random sets, one set holds the declaration forms that decide a
// layout beyond the member types: comments around and across members,
// declarations that take no storage, packing, explicit alignment,
// enumerations wider than 32 bits or of a fixed type of several words,
// default initializers, function pointers, text beside braces, later
// declarations of a record, records without data members, conditional
// blocks of 0 or 1 and include guards.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// One member of a generated record. type goes into the headers and the compiled record, oneType
// into the one-element view. nested, when 0 or more, makes the member a whole record of the same
// set, which flatten expands into its leaves.
struct Member {
  std::string type;     // as written in the header
  std::string oneType;  // in the one-element view
  std::string name;
  // 0 means no array; otherwise the headers write the brackets and the view drops them.
  int arrayLength = 0;
  bool starOnName = false;  // "char *p"
  int nested = -1;          // index of a record of the same set
  std::string rule;         // deliberate difference this member shows
  int alignment = 0;        // alignas on the member
  std::string before;       // header lines before the member that take no storage
  std::string after;        // header text after the member's ';', may run over lines
  std::string init;         // default initializer, " = 3" or "{3}"
  std::string declarator;   // written in place of the name, (*name)(int a)
  std::string arrayText;    // written in place of [arrayLength]
};

// The four-argument constructor serves the rule set's lists and the one-member records that
// writeExpectations builds for union alternatives.
struct Record {
  Record() = default;
  Record(std::string n, bool u, int s, std::vector<Member> m)
      : name(std::move(n)), isUnion(u), style(s), members(std::move(m)) {}

  std::string name;
  bool isUnion = false;
  // 0 "struct X {", 1 "typedef struct tagX {...} X;", 2 brace on the next
  // line, 3 the whole record on one line, 4 "};" on the last member's line
  int style = 0;
  std::vector<Member> members;
  int alignment = 0;     // alignas on the record
  int pack = 0;          // #pragma pack in force around the record
  bool packPush = true;  // pack(push, n) ... pack(pop), else pack(n) ... pack()
  std::string last;      // header lines after the last member
  std::string before;    // header lines before the record
  std::string after;     // header lines after the record
};

// style picks how writeHeaders lays the enumerators out; the lines already carry their own commas.
struct Enumeration {
  std::string name;  // as the header writes it after "enum", with a fixed type if any
  std::vector<std::string> lines;
  int style = 0;  // 0 a line each, 1 on one line, 2 "};" on the last enumerator's line
};

// One folder of headers and one namespace one_<id> in the expectations; the id prefixes every
// record and enumeration name of the set.
struct Set {
  std::string id;
  bool guarded = false;              // include guards, else #pragma once
  std::vector<std::string> prelude;  // lines of the shared header before the enumerations
  std::vector<Enumeration> enums;
  std::vector<Record> records;
};

// A flattened elementary member: the name the harness gives it and its path
// in the record and in the view.
struct Leaf {
  // The harness's name for the leaf: the member's own name, or its declarator, with a leading '*'
  // when the star sits on the name and the array brackets appended. No path of enclosing records
  // is included.
  std::string harnessName;
  // Paths for offsetof: realPath indexes arrays at [0] so one element is measured, and onePath has
  // no index because the view holds no arrays.
  std::string realPath;
  std::string onePath;
};

// starOnName writes the pointer star with the name ("char *m") rather than with the type.
struct BaseForm {
  const char* type;
  bool starOnName;
};

// Every base type word of the harness's type table that a C++ member can
// have, and the spellings that reach it.
const BaseForm kBaseForms[] = {
    {"char", false},
    {"signed char", false},
    {"unsigned char", false},
    {"short", false},
    {"unsigned short", false},
    {"int", false},
    {"unsigned int", false},
    {"long", false},
    {"unsigned long", false},
    {"long long", false},
    {"unsigned long long", false},
    {"float", false},
    {"double", false},
    {"bool", false},
    {"BOOL", false},
    {"int8_t", false},
    {"uint8_t", false},
    {"int16_t", false},
    {"uint16_t", false},
    {"int32_t", false},
    {"uint32_t", false},
    {"int64_t", false},
    {"uint64_t", false},
    {"char*", false},
    {"const char*", false},
    {"void*", false},
    {"char", true},
    {"const double", true},
};

// Builds sets of records from a seeded std::mt19937. Every draw goes through pick or std::shuffle,
// so one seed gives one set for a given standard library.
class Generator {
 public:
  explicit Generator(unsigned seed) : mRng(seed) {}

  // Three enumerations, then record 0 holding every base form once in shuffled order, then 44
  // random records.
  Set randomSet(const std::string& id) {
    Set set;
    set.id = id;
    for (int e = 0; e < 3; ++e) set.enums.push_back(randomEnum("Col_" + id + std::to_string(e)));

    Record all;
    all.name = "Rec_" + id + "0";
    std::vector<BaseForm> forms(std::begin(kBaseForms), std::end(kBaseForms));
    std::shuffle(forms.begin(), forms.end(), mRng);
    for (const BaseForm& f : forms) all.members.push_back(baseMember(f, all.members.size()));
    set.records.push_back(all);

    // Records 1 to 44: with record 0 that makes 45 per random set.
    for (int j = 1; j < 45; ++j) {
      Record r;
      // Unions appear only from record 3 on, about one in five.
      r.isUnion = j > 2 && pick(5) == 0;
      r.name = (r.isUnion ? "Uni_" : "Rec_") + id + std::to_string(j);
      // Unions take style 0 or 1 and hold 2 to 4 members; structs take styles 0 to 2 and hold 1 to
      // 7.
      r.style = r.isUnion ? pick(2) : pick(3);
      const int count = r.isUnion ? 2 + pick(3) : 1 + pick(7);
      size_t leaves = 0;
      // leaves carries the running leaf total across members, so randomMember can cap what nesting
      // adds to this record.
      for (int m = 0; m < count; ++m) {
        Member member = randomMember(set, r.members.size(), leaves);
        // Union members never carry an array or a rule.
        if (r.isUnion) member.rule.clear(), member.arrayLength = 0;
        r.members.push_back(member);
      }
      set.records.push_back(r);
    }
    return set;
  }

  // The records that show each deliberate difference on its own.
  static Set ruleSet() {
    Set set;
    set.id = "r";
    auto member = [](const char* type, const char* oneType, const char* name, int array,
                     const char* rule) {
      Member m;
      m.type = type;
      m.oneType = oneType;
      m.name = name;
      m.arrayLength = array;
      m.rule = rule;
      return m;
    };
    // RulePair is record 0, the index that pairs.nested names below; RuleRecArray holds three of
    // it under the array rule.
    Record pair{"RulePair",
                false,
                0,
                {member("char", "char", "m0", 0, ""), member("int", "int", "m1", 0, "")}};
    Member pairs = member("RulePair", "RulePair", "m0", 3, "array");
    pairs.nested = 0;
    set.records = {
        pair,
        {"RuleIntArray",
         false,
         0,
         {member("char", "char", "m0", 0, ""), member("int", "int", "m1", 4, "array"),
          member("char", "char", "m2", 0, "")}},
        {"RuleRecArray", false, 1, {pairs, member("double", "double", "m1", 0, "")}},
        {"RuleText",
         false,
         0,
         {member("char", "char", "m0", 0, ""),
          member("std::string", "StringSlot", "m1", 0, "string"),
          member("int", "int", "m2", 0, "")}},
        {"RuleShortInt",
         false,
         0,
         {member("char", "char", "m0", 0, ""), member("short int", "int", "m1", 0, "type-word"),
          member("char", "char", "m2", 0, "")}},
        {"RuleLongInt",
         false,
         0,
         {member("int", "int", "m0", 0, ""), member("long int", "int", "m1", 0, "type-word"),
          member("char", "char", "m2", 0, "")}},
        {"RuleLongDouble",
         false,
         2,
         {member("char", "char", "m0", 0, ""),
          member("long double", "double", "m1", 0, "type-word")}},
        {"RuleAddress",
         false,
         0,
         {member("char", "char", "m0", 0, ""), member("uintptr_t", "int32_t", "m1", 0, "type-word"),
          member("char", "char", "m2", 0, "")}},
    };
    return set;
  }

  // Each declaration form that decides a layout beyond the member types, in
  // records the compiler lays out like any other.
  static Set formSet() {
    Set set;
    set.id = "f";
    // Macros whose string and character literals contain a comment opener, a quote, a closing
    // comment and braces; only a reader that skips literals keeps its place.
    set.prelude = {"#define FORM_OPEN_MARK \"/*\"", "#define FORM_QUOTE_MARK '\"'",
                   "#define FORM_CLOSE_MARK \"*/ } // \\\" }\""};
    // Enumerations with values at and beyond 32 bits, and fixed underlying types spelled in one or
    // several words, as typedefs or with std::. The last two exercise enumeration styles 1 and 2.
    set.enums = {
        {"Wide_f0", {"  WIDE_F0_SMALL = 1,", "  WIDE_F0_LARGE = 0x100000000"}},
        {"Wide_f1", {"  WIDE_F1_NEG = -1,", "  WIDE_F1_TOP = 0xffffffff"}},
        {"Wide_f2", {"  WIDE_F2_TOP = 0xffffffffu  // unsigned, still 32 bits"}},
        {"Wide_f3",
         {"  WIDE_F3_A = 1 << 4,", "  WIDE_F3_B,", "  WIDE_F3_C = WIDE_F3_B | 0x40,",
          "  WIDE_F3_D = (1ULL << 40) - 1"}},
        {"Wide_f4", {"  WIDE_F4_LOW = -0x80000000LL,", "  WIDE_F4_HIGH = 0x7fffffff"}},
        {"Fixed_f0 : unsigned char", {"  FIXED_F0_A,", "  FIXED_F0_B = 200"}},
        {"class Fixed_f1 : int16_t", {"  A = -2,", "  B"}},
        {"Fixed_f2 : uint64_t", {"  FIXED_F2_A"}},
        {"Fixed_f3 : short int", {"  FIXED_F3_A = -2,", "  FIXED_F3_B"}},
        {"Fixed_f4 : unsigned short int", {"  FIXED_F4_A = 0xfffe"}},
        {"Fixed_f5 : long int", {"  FIXED_F5_A = -3"}},
        {"Fixed_f6 : unsigned long int", {"  FIXED_F6_A"}},
        {"Fixed_f7 : long long int", {"  FIXED_F7_A"}},
        {"Fixed_f8 : wchar_t", {"  FIXED_F8_A = 65"}},
        {"Fixed_f9 : char16_t", {"  FIXED_F9_A"}},
        {"Fixed_f10 : char32_t", {"  FIXED_F10_A = 0x1f600"}},
        {"Fixed_f11 : uint_least8_t", {"  FIXED_F11_A = 200"}},
        {"Fixed_f12 : uint_fast8_t", {"  FIXED_F12_A"}},
        {"Fixed_f13 : int_fast16_t", {"  FIXED_F13_A = -300"}},
        {"class Fixed_f14 : std::intptr_t", {"  A"}},
        {"Line_f0", {"LINE_F0_A,", "LINE_F0_B"}, 1},
        {"Wide_f5", {"  WIDE_F5_A = 1,", "  WIDE_F5_B = 0x100000000"}, 2},
    };
    // Members built here have the same type in the header and the view.
    auto member = [](const char* type, const char* name) {
      Member m;
      m.type = m.oneType = type;
      m.name = name;
      return m;
    };
    // record is an index into set.records. Each index equals the number in the record's name
    // (Rec_f2 is 2, Rec_f17 is 17), which the list at 1148 and the later push_backs keep.
    auto nested = [&member](const char* type, const char* name, int record) {
      Member m = member(type, name);
      m.nested = record;
      return m;
    };
    auto withAfter = [](Member m, const char* after) {
      m.after = after;
      return m;
    };
    auto withBefore = [](Member m, const char* before) {
      m.before = before;
      return m;
    };
    auto aligned = [](Member m, int alignment) {
      m.alignment = alignment;
      return m;
    };
    auto initialized = [](Member m, const char* init) {
      m.init = init;
      return m;
    };
    auto record = [](const char* name, std::vector<Member> members) {
      Record r;
      r.name = name;
      r.members = std::move(members);
      return r;
    };

    // Braces inside line comments and inside comments that run over two lines must not close the
    // record.
    Record comments =
        record("Rec_f0", {withAfter(member("int", "m0"), "  // } closes nothing"),
                          withAfter(member("double", "m1"), "  /* } */"),
                          withAfter(member("char", "m2"), " /* a note that\n     runs on } */"),
                          withAfter(member("short", "m3"), " /* and\n  */"),
                          withBefore(member("int", "m4"), "  /* first */"), member("char", "m5")});
    comments.members[4].before.clear();
    comments.members[4].type = comments.members[4].oneType = "/* first */ int";

    // Static data, member functions with inline bodies holding braces and assignments,
    // constructors, operators and a declaration split over lines all take no storage. The layout
    // is only char, double, int.
    Record noStorage = record(
        "Rec_f1", {withBefore(member("char", "m0"), "  static int count;\n  int size() const;"),
                   withBefore(member("double", "m1"),
                              "  static const int kMax = 4;\n  Rec_f1();\n  ~Rec_f1();\n"
                              "  bool operator==(const Rec_f1& o) const;\n"
                              "  int get() const { return m0; }\n"
                              "  void set(int v) {\n    m0 = static_cast<char>(v);\n  }"),
                   withBefore(member("int", "m2"),
                              "  void configure(int width,\n                 int height);\n"
                              "  static\n  int total;")});
    noStorage.last =
        "  explicit operator bool() const { return m2 != 0; }\n  static Rec_f1 make();\n"
        "  struct Rec_f4;\n  friend class FormFriend;\n  typedef int Count;";

    // Under pack(push, 1) m1 lands at 1 and m2 at 5, giving 13 bytes.
    Record packed =
        record("Rec_f2", {member("char", "m0"), member("int", "m1"), member("double", "m2")});
    packed.pack = 1;
    // Rec_f3 is not packed but holds the packed Rec_f2, which keeps its 13-byte layout inside it.
    Record holdsPacked =
        record("Rec_f3", {member("char", "m0"), nested("Rec_f2", "m1", 2), member("short", "m2")});
    Record natural = record("Rec_f4", {member("char", "m0"), member("double", "m1")});
    // Written with pack(2) … pack(). Members align to at most 2, so m1 lands at 2 and the natural
    // Rec_f4 at 10, though Rec_f4's own layout is untouched.
    Record packedHolder =
        record("Rec_f5", {member("char", "m0"), member("double", "m1"), nested("Rec_f4", "m2", 4)});
    packedHolder.pack = 2;
    packedHolder.packPush = false;
    Record alignedRecord = record("Rec_f6", {member("char", "m0")});
    alignedRecord.alignment = 16;
    alignedRecord.style = 1;
    // alignas on members, a nested 16-aligned record, and a char raised to 32.
    Record alignedMembers =
        record("Rec_f7", {member("char", "m0"), aligned(member("int", "m1"), 8),
                          nested("Rec_f6", "m2", 6), aligned(member("char", "m3"), 32)});
    // alignas inside a pack(1) region, then nested again with its own alignas in Rec_f9.
    Record alignedUnderPack = record(
        "Rec_f8", {member("char", "m0"), aligned(member("int", "m1"), 16), member("char", "m2")});
    alignedUnderPack.pack = 1;
    Record alignedPacked =
        record("Rec_f9", {member("char", "m0"), aligned(nested("Rec_f8", "m1", 8), 8)});
    alignedPacked.style = 2;
    // Each enumeration's underlying type decides the member's size, so the wide and fixed
    // enumerations give sizes beyond int.
    Record wide = record(
        "Rec_f10", {member("char", "m0"), member("Wide_f0", "m1"), member("char", "m2"),
                    member("Wide_f1", "m3"), member("Wide_f2", "m4"), member("char", "m5"),
                    member("Wide_f3", "m6"), member("Wide_f4", "m7"), member("Fixed_f0", "m8"),
                    member("Fixed_f1", "m9"), member("char", "m10"), member("Fixed_f2", "m11")});
    Record wideUnion = record("Uni_f11", {member("int", "m0"), member("Wide_f0", "m1")});
    wideUnion.isUnion = true;
    // pack(4) around a member of the 16-aligned Rec_f6.
    Record packedAlignedRecord =
        record("Rec_f12", {member("char", "m0"), nested("Rec_f6", "m1", 6), member("char", "m2")});
    packedAlignedRecord.pack = 4;
    set.records = {
        comments,           noStorage,      packed,           holdsPacked,   natural, packedHolder,
        alignedRecord,      alignedMembers, alignedUnderPack, alignedPacked, wide,    wideUnion,
        packedAlignedRecord};

    // Initializers with parentheses, casts, braces, a nested brace list and ?: must all be
    // skipped, leaving plain members.
    set.records.push_back(
        record("Rec_f13",
               {member("char", "m0"), initialized(member("uint32_t", "m1"), " = (1u << 3)"),
                initialized(member("int", "m2"), " = static_cast<int>(1)"),
                initialized(member("float", "m3"), " = float(1)"),
                initialized(member("int", "m4"), " = 3"), initialized(member("char", "m5"), "{4}"),
                initialized(member("double", "m6"), " = {1.0}"),
                initialized(member("int", "m7"), " = 1 ? 2 : 3"),
                initialized(member("Wide_f0", "m8"), " = WIDE_F0_SMALL")}));
    // The declarator replaces the name, so the type word is the return type and the harness names
    // the leaf "(*m1)(void* ctx, int code)".
    Member callback = member("void", "m1");
    callback.declarator = "(*m1)(void* ctx, int code)";
    Member function = initialized(member("int", "m2"), " = nullptr");
    function.declarator = "(*m2)(int a, int b)";
    set.records.push_back(
        record("Rec_f14", {member("char", "m0"), callback, function, member("char", "m3")}));
    // The bracket text "[(4)]" replaces "[4]"; the array rule makes the view one int.
    Member parenthesized = member("int", "m1");
    parenthesized.arrayLength = 4;
    parenthesized.arrayText = "[(4)]";
    parenthesized.rule = "array";
    set.records.push_back(
        record("Rec_f15", {member("char", "m0"), parenthesized, member("char", "m2")}));
    // Members of every fixed-type enumeration, including multi-word and std:: types, and of the
    // styled ones.
    set.records.push_back(
        record("Rec_f16",
               {member("char", "m0"), member("Fixed_f3", "m1"), member("char", "m2"),
                member("Fixed_f4", "m3"), member("Fixed_f5", "m4"), member("char", "m5"),
                member("Fixed_f6", "m6"), member("Fixed_f7", "m7"), member("Fixed_f8", "m8"),
                member("char", "m9"), member("Fixed_f9", "m10"), member("Fixed_f10", "m11"),
                member("Fixed_f11", "m12"), member("Fixed_f12", "m13"), member("Fixed_f13", "m14"),
                member("Fixed_f14", "m15"), member("Line_f0", "m16"), member("Wide_f5", "m17")}));
    Record oneLine = record("Rec_f17", {member("int", "m0")});
    oneLine.style = 3;
    set.records.push_back(oneLine);
    // A one-line record nested in a record whose "};" shares its last member's line.
    Record closingLine = record("Rec_f18", {member("char", "m0"), nested("Rec_f17", "m1", 17),
                                            member("double", "m2"), member("int", "m3")});
    closingLine.style = 4;
    set.records.push_back(closingLine);
    Record declaredAgain = record("Rec_f19", {member("char", "m0"), member("int", "m1")});
    // A later forward declaration and a friend declaration name Rec_f19 again between unrelated
    // classes and must not redefine it.
    declaredAgain.after =
        "struct Rec_f19;\nclass FormClass_f0 {\n  double d;\n};\nclass FormClass_f1 {\n"
        "  friend struct Rec_f19;\n};\nclass FormClass_f2 {\n  double q;\n};";
    set.records.push_back(declaredAgain);
    // Records with no data members, one with only a function and a static; the other is aligned to
    // 8 and written on one line.
    Record empty = record("Rec_f20", {});
    empty.last = "  void f();\n  static int count;";
    set.records.push_back(empty);
    Record emptyAligned = record("Rec_f21", {});
    emptyAligned.alignment = 8;
    emptyAligned.style = 3;
    set.records.push_back(emptyAligned);
    Record deadPacking = record("Rec_f22", {member("char", "m0"), member("int", "m1")});
    // The #if 0 branch holds a pack(push, 1) and a rival definition, and the dead #if 0 after it
    // holds the pack(pop). Only the #else definition, at default packing, counts.
    deadPacking.before = "#if 0\n#pragma pack(push, 1)\nstruct Rec_f22 {\n  char m0;\n};\n#else";
    deadPacking.after = "#endif\n#if 0\n#pragma pack(pop)\n#endif";
    set.records.push_back(deadPacking);
    Record liveFirst = record("Rec_f23", {member("char", "m0"), member("double", "m1")});
    // Here the live definition comes first under #if 1, and the rival sits in the #else branch.
    liveFirst.before = "#if 1";
    liveFirst.after = "#else\nstruct Rec_f23 {\n  char m0;\n};\n#endif";
    set.records.push_back(liveFirst);
    set.records.push_back(record(
        "Rec_f24",
        {member("char", "m0"), withBefore(member("int", "m1"), "#if 0\n  double dead;\n#elif 1"),
         withBefore(member("char", "m2"), "#else\n  short other;\n#endif")}));
    set.guarded = true;
    return set;
  }

 private:
  // A value in [0, n); n must be positive.
  int pick(int n) { return static_cast<int>(mRng() % static_cast<unsigned>(n)); }

  Enumeration randomEnum(const std::string& name) {
    Enumeration e;
    e.name = name;
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // 3 to 5 enumerators named <NAME>_V<i>. About half get a value from 0 to 39 and about a third
    // are preceded by a note line; the last has no comma.
    const int count = 3 + pick(3);
    for (int i = 0; i < count; ++i) {
      if (pick(3) == 0) e.lines.push_back("  // a note between values");
      std::string line = "  " + upper + "_V" + std::to_string(i);
      if (pick(2) == 0) line += " = " + std::to_string(pick(40));
      if (i + 1 < count) line += ",";
      e.lines.push_back(line);
    }
    return e;
  }

  Member baseMember(const BaseForm& f, size_t index) {
    Member m;
    m.type = m.oneType = f.type;
    m.starOnName = f.starOnName;
    m.name = "m" + std::to_string(index);
    return m;
  }

  Member randomMember(const Set& set, size_t index, size_t& leaves) {
    const std::string name = "m" + std::to_string(index);
    // kind ranges over 0 to 19: 0 to 5 try a nested record (0 as an array of 2 to 4), 6 to 8 take
    // an enumeration, 9 and 10 a record pointer, and 11 to 19 a base form (19 as an array of 2 to
    // 7). A nesting attempt that finds no fit falls through to an enumeration.
    const int kind = pick(20);
    // Nested records, kept small enough that a record stays a few hundred
    // members at most.
    if (kind < 6 && !set.records.empty()) {
      for (int tries = 0; tries < 8; ++tries) {
        // set.records holds only records built earlier, since the record being built is pushed
        // after its members, so no record can contain itself.
        const int target = pick(static_cast<int>(set.records.size()));
        const size_t n = leafCount(set, target);
        // A target with over 48 leaves, or one that would take the record past 160 nested leaves,
        // is passed over; after 8 failed picks the member becomes a single leaf.
        if (n > 48 || leaves + n > 160) continue;
        Member m;
        m.type = m.oneType = set.records[target].name;
        m.name = name;
        m.nested = target;
        if (kind == 0) {
          m.arrayLength = 2 + pick(3);
          m.rule = "array";
        }
        leaves += n;
        return m;
      }
    }
    ++leaves;
    Member m;
    m.name = name;
    if (kind < 9) {
      m.type = m.oneType = set.enums[pick(static_cast<int>(set.enums.size()))].name;
    } else if (kind < 11 && !set.records.empty()) {
      m.type = m.oneType = set.records[pick(static_cast<int>(set.records.size()))].name;
      // A pointer is one leaf whatever it points to. Half of them move the star onto the name by
      // popping it from both type strings.
      m.type += "*";
      m.oneType += "*";
      m.starOnName = pick(2) == 0;
      if (m.starOnName) m.type.pop_back(), m.oneType.pop_back();
    } else {
      m = baseMember(kBaseForms[pick(static_cast<int>(sizeof(kBaseForms) / sizeof(kBaseForms[0])))],
                     index);
      if (kind == 19) {
        m.arrayLength = 2 + pick(6);
        m.rule = "array";
      }
    }
    return m;
  }

  // Counts elementary members, expanding nested records recursively; an array counts as the leaves
  // of one element.
  static size_t leafCount(const Set& set, int record) {
    size_t n = 0;
    for (const Member& m : set.records[record].members)
      n += m.nested >= 0 ? leafCount(set, m.nested) : 1;
    return n;
  }

  std::mt19937 mRng;
};

// An array's brackets as the header writes them.
std::string arrayOf(const Member& m) {
  return m.arrayText.empty() ? "[" + std::to_string(m.arrayLength) + "]" : m.arrayText;
}

// Expands nested records depth first. For RuleRecArray, m0 (RulePair[3]) yields the leaves "m0",
// real "m0[0].m0", one "m0.m0" and "m1", real "m0[0].m1", one "m0.m1"; then m1 yields "m1".
void flatten(const Set& set, const Record& r, const std::string& realPrefix,
             const std::string& onePrefix, std::vector<Leaf>& out) {
  for (const Member& m : r.members) {
    const std::string real = realPrefix + m.name + (m.arrayLength ? "[0]" : "");
    const std::string one = onePrefix + m.name;
    if (m.nested >= 0) {
      flatten(set, set.records[m.nested], real + ".", one + ".", out);
      continue;
    }
    std::string harnessName =
        (m.starOnName ? "*" : "") + (m.declarator.empty() ? m.name : m.declarator);
    if (m.arrayLength) harnessName += arrayOf(m);
    out.push_back({harnessName, real, one});
  }
}

// Collects the rules of a record's own members and of every record nested in it, so a record
// holding RulePair[3] reports "array".
void rulesOf(const Set& set, const Record& r, std::set<std::string>& rules) {
  for (const Member& m : r.members) {
    if (!m.rule.empty()) rules.insert(m.rule);
    if (m.nested >= 0) rulesOf(set, set.records[m.nested], rules);
  }
}

// The keyword that opens a record, with its alignment.
std::string keywordOf(const Record& r) {
  std::string text = r.isUnion ? "union" : "struct";
  if (r.alignment) text += " alignas(" + std::to_string(r.alignment) + ")";
  return text;
}

std::string packOpening(const Record& r) {
  const std::string n = std::to_string(r.pack);
  return r.packPush ? "#pragma pack(push, " + n + ")" : "#pragma pack(" + n + ")";
}

std::string packClosing(const Record& r) {
  return r.packPush ? "#pragma pack(pop)" : "#pragma pack()";
}

// The header form when one is false; the view form, with oneType and no array brackets, when true.
// int m1[4] under the array rule becomes "int m1[4];" in the header and "int m1;" in the view.
// alignas, the star, the declarator and the initializer appear in both.
std::string declaration(const Member& m, bool one) {
  std::string text = m.alignment ? "alignas(" + std::to_string(m.alignment) + ") " : "";
  text += one ? m.oneType : m.type;
  text += m.starOnName ? " *" : " ";
  text += m.declarator.empty() ? m.name : m.declarator;
  if (m.arrayLength && !one) text += arrayOf(m);
  return text + m.init + ";";
}

// Opens the file for writing at construction and closes it at destruction. line and text may be
// used only when ok() is true, and the file is complete only once the Writer is gone.
class Writer {
 public:
  Writer(const std::string& path) : mFile(std::fopen(path.c_str(), "w")) {}
  ~Writer() {
    if (mFile) std::fclose(mFile);
  }
  bool ok() const { return mFile != nullptr; }
  void line(const std::string& text) { std::fprintf(mFile, "%s\n", text.c_str()); }
  void text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), mFile); }

 private:
  FILE* mFile;
};

// Headers of one set: shared types, the enumerations, then the records over
// eight files, each including the one before.
// The guard of a header of a guarded set, opened at its start and closed at
// its end.
std::string guardOf(const Set& set, const std::string& file) {
  std::string name = "LAYOUT_CORPUS_" + set.id + "_" + file;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? std::toupper(ch) : '_';
  return name;
}

// Writes corpus_types.h and then records_0.h to records_7.h, each including the previous one, so
// records_7.h brings in the whole set. Its own rng places the random notes, apart from the
// generator's draws. Nested records are always written before the records that hold them, because
// their indices are lower.
bool writeHeaders(const Set& set, const std::string& folder, unsigned seed) {
  std::mt19937 rng(seed);
  auto chance = [&rng](int n) { return rng() % static_cast<unsigned>(n) == 0; };
  auto open = [&set](Writer& w, const std::string& file) {
    if (!set.guarded) return w.line("#pragma once");
    w.line("// " + file);
    w.line("#ifndef " + guardOf(set, file));
    w.line("#define " + guardOf(set, file));
  };
  auto close = [&set](Writer& w, const std::string& file) {
    if (set.guarded) w.line("#endif  // " + guardOf(set, file));
  };
  constexpr int kRecordFiles = 8;
  {
    Writer w(folder + "/corpus_types.h");
    if (!w.ok()) return false;
    open(w, "corpus_types.h");
    w.line("#include <cstdint>");
    w.line("#include <string>");
    w.line("typedef unsigned char BOOL;");
    for (const std::string& l : set.prelude) w.line(l);
    for (const Enumeration& e : set.enums) {
      // Style 1 puts the whole enumeration on one line; style 2 puts "};" after the last
      // enumerator on its line.
      if (e.style == 1) {
        std::string text = "enum " + e.name + " {";
        for (const std::string& l : e.lines) text += " " + l;
        w.line(text + " };");
        continue;
      }
      w.line("enum " + e.name + " {");
      for (size_t k = 0; k < e.lines.size(); ++k)
        w.line(e.lines[k] + (e.style == 2 && k + 1 == e.lines.size() ? " };" : ""));
      if (e.style != 2) w.line("};");
    }
    close(w, "corpus_types.h");
  }
  // Rounds up: 45 records give 6 per file, with 3 left for the last. The 25 records of the form
  // set give 4 per file, so file 6 holds 1 and file 7 none.
  const size_t perFile = (set.records.size() + kRecordFiles - 1) / kRecordFiles;
  for (int f = 0; f < kRecordFiles; ++f) {
    const std::string file = "records_" + std::to_string(f) + ".h";
    Writer w(folder + "/" + file);
    if (!w.ok()) return false;
    open(w, file);
    w.line(f == 0 ? "#include \"corpus_types.h\""
                  : "#include \"records_" + std::to_string(f - 1) + ".h\"");
    for (size_t j = f * perFile; j < std::min(set.records.size(), (f + 1) * perFile); ++j) {
      const Record& r = set.records[j];
      const std::string keyword = keywordOf(r);
      w.line("");
      if (!r.before.empty()) w.line(r.before);
      if (r.pack) w.line(packOpening(r));
      // Style 3 writes its own pack closing and after text before continue, because the common
      // tail below is skipped.
      if (r.style == 3) {
        // Read whole from one line: one member at most.
        std::string text = keyword + " " + r.name + " {";
        for (const Member& m : r.members) text += " " + declaration(m, false);
        w.line(text + " };");
        if (r.pack) w.line(packClosing(r));
        if (!r.after.empty()) w.line(r.after);
        continue;
      }
      if (r.style == 1) {
        w.line("typedef " + keyword + " tag" + r.name + " {");
      } else if (r.style == 2) {
        w.line(keyword + " " + r.name);
        w.line("{");
      } else {
        w.line(keyword + " " + r.name + " {");
      }
      for (size_t k = 0; k < r.members.size(); ++k) {
        const Member& m = r.members[k];
        // Style 4 writes the last member with its closing brace and leaves the loop, so no notes
        // precede that member.
        if (r.style == 4 && k + 1 == r.members.size()) {
          // The closing brace shares the last member's line.
          w.line("  " + declaration(m, false) + " };");
          break;
        }
        // Each draw moves the rng, so every later note in the set depends on how many draws came
        // before.
        if (chance(6)) w.line("  // a note on the next member");
        if (chance(12)) {
          w.line("  /* a note that runs");
          w.line("     over two lines */");
        }
        if (chance(12)) w.line("");
        if (!m.before.empty()) w.line(m.before);
        std::string text = "  " + declaration(m, false);
        // A member with its own after text keeps it as the end of the line, and no random trailing
        // note is added.
        if (!m.after.empty()) {
          text += m.after;
        } else {
          if (chance(5)) text += "  // trailing note";
          if (chance(6)) text += "  /* trailing note */";
        }
        w.line(text);
      }
      if (!r.last.empty()) w.line(r.last);
      // Style 1 closes with "} Name;", making Name the typedef; style 4 has already closed.
      if (r.style != 4) w.line(r.style == 1 ? "} " + r.name + ";" : "};");
      if (r.pack) w.line(packClosing(r));
      if (!r.after.empty()) w.line(r.after);
    }
    close(w, file);
  }
  return true;
}

// Writes one .inc that includes every set's records_7.h by the path under folder, so it compiles
// only where that path resolves. It declares the table types, then per set the view records in
// namespace one_<id>, member and alternative tables, and a record table, and finally the table of
// sets.
bool writeExpectations(const std::vector<Set>& sets, const std::string& folder) {
  Writer w(folder + "/LayoutExpect.inc");
  if (!w.ok()) return false;
  w.line("// Generated by GenerateLayoutCorpus: the compiler's layout of the corpus.");
  w.line("#include <cstddef>");
  w.line("#include <utility>");
  w.line("#pragma GCC diagnostic push");
  w.line("#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"");
  // A packed record may hold one aligned beyond the packing on purpose.
  w.line("#if defined(__GNUC__) && !defined(__clang__)");
  w.line("#pragma GCC diagnostic ignored \"-Wpacked-not-aligned\"");
  w.line("#endif");
  for (const Set& set : sets)
    w.line("#include \"" + folder + "/headers/" + set.id + "/records_7.h\"");
  w.line(
      "struct LayoutMember { const char* name; long realOffset; long realSize; long oneOffset; "
      "long oneSize; };");
  w.line("struct LayoutAlternative { long oneSize; int first; int count; };");
  w.line(
      "struct LayoutRecord { const char* name; bool isUnion; const char* rules; long realSize; "
      "long oneSize;");
  w.line(
      "  const LayoutMember* members; int count; const LayoutAlternative* alternatives; int "
      "alternativeCount; };");
  w.line("struct LayoutSet { const char* folder; const LayoutRecord* records; int count; };");

  for (const Set& set : sets) {
    const std::string ns = "one_" + set.id;
    w.line("namespace " + ns + " {");
    // Three pointer words, 24 bytes on a 64-bit target, the size the view gives std::string.
    w.line("struct StringSlot { void* words[3]; };");
    for (const Record& r : set.records) {
      // The view keeps the record's packing and alignment, but drops its notes, before and after
      // text, and style.
      if (r.pack) w.line(packOpening(r));
      w.line(keywordOf(r) + " " + r.name + " {");
      for (const Member& m : r.members) w.line("  " + declaration(m, true));
      w.line("};");
      if (r.pack) w.line(packClosing(r));
    }
    w.line("}  // namespace " + ns);

    std::map<std::string, size_t> leafCounts;
    for (const Record& r : set.records) {
      const std::string real = "::" + r.name;
      const std::string one = ns + "::" + r.name;
      const std::string id = set.id + "_" + r.name;
      std::vector<Leaf> leaves;
      std::vector<std::string> alternatives;
      for (const Member& m : r.members) {
        // Flattening a one-member record finds where each member's leaves start and how many there
        // are. A union alternative pairs that span with the view's sizeof of the member.
        Record single{r.name, false, 0, {m}};
        const size_t first = leaves.size();
        flatten(set, single, "", "", leaves);
        alternatives.push_back("{static_cast<long>(sizeof(std::declval<" + one + "&>()." + m.name +
                               ")), " + std::to_string(first) + ", " +
                               std::to_string(leaves.size() - first) + "}");
      }
      // Keyed by set id and record name, for the count column of the record table.
      leafCounts[id] = leaves.size();
      if (leaves.empty()) {
        // A record without data members: no array of none.
        w.line("static const LayoutMember* const kMembers_" + id + " = nullptr;");
        continue;
      }
      w.line("static const LayoutMember kMembers_" + id + "[] = {");
      for (const Leaf& l : leaves) {
        // offsetof and sizeof on both the real record and its view; std::declval inside sizeof
        // names a member without needing an object.
        w.line("  {\"" + l.harnessName + "\", static_cast<long>(offsetof(" + real + ", " +
               l.realPath + ")), static_cast<long>(sizeof(std::declval<" + real + "&>()." +
               l.realPath + ")), static_cast<long>(offsetof(" + one + ", " + l.onePath +
               ")), static_cast<long>(sizeof(std::declval<" + one + "&>()." + l.onePath + "))},");
      }
      w.line("};");
      if (r.isUnion) {
        w.line("static const LayoutAlternative kAlternatives_" + id + "[] = {");
        for (const std::string& a : alternatives) w.line("  " + a + ",");
        w.line("};");
      }
    }
    w.line("static const LayoutRecord kRecords_" + set.id + "[] = {");
    for (const Record& r : set.records) {
      const std::string id = set.id + "_" + r.name;
      std::set<std::string> rules;
      rulesOf(set, r, rules);
      std::string ruleText;
      // std::set keeps the rules sorted and unique, so a record can read "array,string".
      for (const std::string& rule : rules) ruleText += (ruleText.empty() ? "" : ",") + rule;
      w.line("  {\"" + r.name + "\", " + (r.isUnion ? "true" : "false") + ", \"" + ruleText +
             "\", static_cast<long>(sizeof(::" + r.name + ")), static_cast<long>(sizeof(one_" +
             set.id + "::" + r.name + ")), kMembers_" + id + ", " + std::to_string(leafCounts[id]) +
             ", " +
             (r.isUnion ? "kAlternatives_" + id + ", static_cast<int>(sizeof(kAlternatives_" + id +
                              ") / sizeof(LayoutAlternative))"
                        : "nullptr, 0") +
             "},");
    }
    w.line("};");
  }
  w.line("static const LayoutSet kLayoutSets[] = {");
  for (const Set& set : sets) {
    // Each folder ends in '/', ready for a file name to be appended.
    w.line("  {\"" + folder + "/headers/" + set.id + "/\", kRecords_" + set.id +
           ", static_cast<int>(sizeof(kRecords_" + set.id + ") / sizeof(LayoutRecord))},");
  }
  w.line("};");
  w.line("#pragma GCC diagnostic pop");
  return true;
}

std::string readFile(const std::string& path) {
  std::string out;
  // A file that cannot be opened reads as an empty string.
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

bool makeFolder(const std::string& path) {
  // An existing folder counts as success; errno is consulted only when mkdir failed.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 for wrong usage, 1 for any file or folder failure, 0 when everything is written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  std::vector<Set> sets;
  // Fixed seeds, so each run regenerates the same random sets a, b and c. The rule set r and the
  // form set f follow them.
  const unsigned seeds[] = {20203u, 7u, 9001u};
  const char* ids[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) sets.push_back(Generator(seeds[i]).randomSet(ids[i]));
  sets.push_back(Generator::ruleSet());
  sets.push_back(Generator::formSet());

  if (!makeFolder(out) || !makeFolder(out + "/headers")) {
    std::perror(out.c_str());
    return 1;
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string folder = out + "/headers/" + sets[i].id;
    // Headers take seed 100 + i, apart from the generation seeds, for the placement of notes.
    if (!makeFolder(folder) || !writeHeaders(sets[i], folder, 100u + static_cast<unsigned>(i))) {
      std::perror(folder.c_str());
      return 1;
    }
  }
  // Seeds for the fuzzer: each set's headers in one text, split at form feeds.
  if (!makeFolder(out + "/seeds")) {
    std::perror(out.c_str());
    return 1;
  }
  for (const Set& set : sets) {
    const std::string folder = out + "/headers/" + set.id + "/";
    // The fuzzer seed holds corpus_types.h and then records_0.h to records_7.h, each joined by a
    // form feed. The headers' Writers are closed by now, so the files are complete.
    std::string text = readFile(folder + "corpus_types.h");
    for (int f = 0; f < 8; ++f)
      text += "\f" + readFile(folder + "records_" + std::to_string(f) + ".h");
    Writer w(out + "/seeds/" + set.id + ".txt");
    if (!w.ok()) return 1;
    w.text(text);
  }
  // And forms the harness refuses, each beside records it reads, so that
  // the fuzzer starts from the edges of what it takes.
  const char* const kRefusedForms[] = {
      "#ifdef X\n#pragma pack(push, 1)\n#endif\nstruct A {\n  char c;\n};\n",
      "#if defined(X)\nstruct A {\n  int a;\n};\n#else\nstruct A {\n  char a;\n};\n#endif\n",
      "struct A {\n  int a;\n  RESERVED(1);\n};\nstruct B {\n  void (B::*pm)(int);\n};\n"
      "struct C {\n  int c = 1, d = 2;\n};\nstruct D {\n  int d;\n};\n",
      "struct A {\n  char c;\n} __attribute__((packed));\n",
      "enum E : long short {\n  X\n};\nstruct A { int a; int b; };\n",
  };
  int refused = 0;
  for (const char* form : kRefusedForms) {
    // Numbered from 0 in the order of the list.
    Writer w(out + "/seeds/refused_" + std::to_string(refused++) + ".txt");
    if (!w.ok()) return 1;
    w.text(form);
  }
  // Written last, after every header it includes exists.
  if (!writeExpectations(sets, out)) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
