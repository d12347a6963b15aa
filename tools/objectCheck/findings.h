// What the checks of an object find, each finding of one class; the classes, their order and the
// text both checks name them by are declared once, in kFindingClasses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace objcheck {

enum class Kind : uint8_t {
    // Sections
    kSection,
    kAligned,
    kOversized,
    // Symbols
    kSymbolType,
    kMisplaced,
    kCodeSymbol,
    kDefinedName,
    kWeakUndefined,
    kUndefined,
    kSoftFloat,
    // References
    kRelocation,
    kReference,
    kStore,
    // Instructions
    kFloat,
    kSegment,
    kSystemCall,
    kPrivileged,
    kSystem,
    kTrap,
    kExtension,
    kUndecodable,
    kMidInstruction,
    kUnlisted,
    // The stack
    kFrame,
    kStackPointer,
    kCalleeSaved,
    kMidFunction,
    kUnreachable,
    kDeepChain,
    kRecursion,
    kUnmeasured,
    kCount
};

struct FindingClass {
    Kind kind;
    // The word a caller names the class by (the self-test, --only).
    const char* key;
    // What the class is, as the checks name it: "OBJECT has HEADING:", "HEADING: DETAIL, ...".
    std::string heading;
};

// Every class, in the order the checks report them (the order of Kind).
const std::vector<FindingClass>& findingClasses();

const FindingClass& findingClass(Kind kind);

struct Finding {
    Kind kind;
    // One line: what and where, e.g. "kzSlipScale+0x1c (addsd %xmm1, %xmm0)", ".init (PROGBITS, AX): ...".
    std::string detail;
    // Where it stands among its class's findings (Findings::orderBy).
    uint64_t order = 0;
};

// The text with each control byte shown as \xNN, so that no name read from an object can end a
// report's line or start another.
std::string oneLine(const std::string& text);

class Findings {
public:
    // A detail is one line of the reports, whatever bytes the object's names hold (oneLine).
    void add(Kind kind, const std::string& detail);
    // A detail once per class: the checks report a function once per kind of problem, and a
    // function refers to a place many times.
    void addOnce(Kind kind, const std::string& detail);
    // A class's findings, by the order each was added under, then as they were added.
    std::vector<const Finding*> of(Kind kind) const;
    // The findings added from now on stand there among their class's: a check that judges
    // functions in another order than the object's reports them in the object's.
    void orderBy(uint64_t order) { order_ = order; }
    bool any() const { return !list_.empty(); }
    const std::vector<Finding>& all() const { return list_; }

private:
    std::vector<Finding> list_;
    uint64_t order_ = 0;
    std::set<std::pair<Kind, std::string>> added_;  // each (kind, detail) in list_
};

}  // namespace objcheck
