// Sections: each judged by name, type and flags against kAllowedSections; the loaded ones by their
// alignment and size besides.
#include <elf.h>

#include <cstring>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

// True when text begins with prefix; a text shorter than the prefix compares unequal and gives
// false, and an empty prefix matches every text.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The section's name as allowed's matches it. A kTarget name (".rela" and the section it applies
// to) only alike: in its prefix followed by ".".
bool named(const AllowedSection& allowed, const Section& section, bool alike) {
    const std::string& name = section.name;
    const size_t length = std::strlen(allowed.name);
    if (!startsWith(name, allowed.name)) return false;
    // A suffix is a "." followed by at least one more character that is not ".": for the allowed
    // name ".text", ".text.hot" is suffixed, while ".text." and ".text..x" are not.
    const bool suffixed = name.size() > length + 1 && name[length] == '.' && name[length + 1] != '.';
    switch (allowed.match) {
        case NameMatch::kExact: return name.size() == length;
        case NameMatch::kExactOrSuffixed: return name.size() == length || suffixed;
        case NameMatch::kPrefix: return true;
        // With alike false a kTarget entry never matches here: allows compares such names whole
        // instead, and only meaning asks for the looser match.
        case NameMatch::kTarget: return alike ? name.size() > length && name[length] == '.' : false;
    }
    // Reached only if match holds a value outside the four cases.
    return false;
}

// The section's sh_link names a section of the type allowed (Object::read made sure there is one).
bool linked(const AllowedSection& allowed, const Section& section, const Object& object) {
    const uint32_t type = object.sections[section.link].type;
    // With a link of 0 the type read is that of section 0, so kSymbolTableOrNone accepts either
    // the symbol table or no link at all.
    return allowed.link == kSymbolTableOrNone ? type == SHT_SYMTAB || section.link == 0 : type == allowed.link;
}

bool allows(const AllowedSection& allowed, const Section& section, const Object& object) {
    // Every required flag must be set and none outside required|optional: with A required and W
    // optional, "AW" passes and "AX" fails on X.
    if (section.type != allowed.type || (section.flags & allowed.required) != allowed.required ||
        (section.flags & ~(allowed.required | allowed.optional)) != 0 || !linked(allowed, section, object))
        return false;
    // Type, flags and link are settled first, so a name test is reached only by a section that
    // already fits the entry in all else.
    if (allowed.match != NameMatch::kTarget) return named(allowed, section, false);
    // (A section of relocations applies to a section there is: Object::read made sure.)
    return section.name == allowed.name + object.sections[section.info].name;
}

// "W", "AX" or "AMS"; "no flags" for none.
std::string letters(uint64_t flags) {
    const std::string shown = sectionFlagLetters(flags);
    // Gives a readable word where sectionFlagLetters returns an empty string for flags of 0.
    return shown.empty() ? "no flags" : shown;
}

// What a section that no entry allows is, for the report.
std::string meaning(const Section& section, const Object& object) {
    // The explanations are tried from the most specific down, and the first that applies is
    // returned: known types, then known name prefixes, then writable-and-executable, then
    // thread-local, and only then the allowed entry whose name is closest.
    for (size_t i = 0; i < kKnownSectionTypeCount; ++i)
        if (kKnownSectionTypes[i].type == section.type) return kKnownSectionTypes[i].meaning;
    for (size_t i = 0; i < kKnownSectionCount; ++i)
        if (startsWith(section.name, kKnownSections[i].prefix)) return kKnownSections[i].meaning;
    if (section.executable() && section.writable())
        return "a writable and executable section, which the module loader refuses";
    if ((section.flags & SHF_TLS) != 0) return kThreadLocal;

    const AllowedSection* alike = nullptr;
    // The first entry whose name matches wins; because alike is true, kTarget entries also match
    // names such as a relocation section with a mismatched target.
    for (size_t i = 0; i < kAllowedSectionCount && alike == nullptr; ++i)
        if (named(kAllowedSections[i], section, true)) alike = &kAllowedSections[i];
    if (alike == nullptr) return "not a section the compiler writes for kernel code";
    const std::string what = alike->what;
    // From here each test reports the first way the section differs from that entry, in the order
    // type, name, X, A, W, link.
    if (section.type != alike->type)
        return "of another type than the compiler writes " + what + " as (" + sectionTypeName(alike->type) + ")";
    if (alike->match == NameMatch::kTarget) {
        const std::string& target = object.sections[section.info].name;
        if (section.name != alike->name + target)
            return "the relocations of " + target + " under another name than " + alike->name + target;
    }
    const uint64_t allowedFlags = alike->required | alike->optional;
    if (section.executable() && (allowedFlags & SHF_EXECINSTR) == 0)
        return "executable " + what + ", which the module loader would place with the code";
    if (!section.executable() && (alike->required & SHF_EXECINSTR) != 0)
        return what + " not marked executable, which the module loader places where it cannot run";
    if (section.loaded() && (allowedFlags & SHF_ALLOC) == 0)
        return what + " marked to be loaded (A), which the compiler leaves out of the module";
    if (!section.loaded() && (alike->required & SHF_ALLOC) != 0)
        return what + " not marked to be loaded (A): the module loader leaves it out, and what refers to it";
    if (section.writable() && (allowedFlags & SHF_WRITE) == 0)
        return what + " marked writable, where the compiler writes them read-only";
    if (!section.writable() && (alike->required & SHF_WRITE) != 0)
        return what + " not marked writable, which the module loader places read-only: a write faults";
    if (!linked(*alike, section, object)) {
        const Section& to = object.sections[section.link];
        return "linked to " + (section.link == 0 ? "no section" : to.name + " (" + sectionTypeName(to.type) + ")") +
               ", where the compiler links " + what + " to " +
               (alike->link == SHT_NULL               ? "none"
                : alike->link == kSymbolTableOrNone ? "the symbol table or none"
                                                    : "a section of type " + sectionTypeName(alike->link));
    }
    // Reached when type, name, X, A, W and link all agree with the entry, so the difference lies
    // in other flags; the message lists what the entry permits.
    std::string flags = letters(alike->required);
    if (alike->optional != 0) flags += ", " + letters(alike->optional) + " at most besides";
    return "other flags than the compiler writes " + what + " with (" + flags + ")";
}

}  // namespace

void checkSections(Context& context) {
    const Object& object = context.object;
    // The null section holds what the file's header has no room for (Object::read allows nothing
    // else there).
    const Section& null = object.sections[0];
    // A nonzero size or link in section 0 means the header's section count or name index
    // overflowed into it.
    if (null.size != 0 || null.link != 0) {
        // escaped joins whichever of the two fields are set, with ", " between them when both are.
        std::string escaped = null.size != 0 ? "the count of sections (" + grouped(null.size) + ") in its size" : "";
        if (null.link != 0)
            escaped += (escaped.empty() ? "" : ", ") + std::string("the section names' index (") + grouped(null.link) +
                       ") in its link";
        context.findings.add(Kind::kSection, "section 0 (NULL): " + std::string(kExtendedNumbering) + ": " + escaped);
    }
    uint64_t total = 0;
    for (const Section& section : object.sections) {
        // Section 0 was judged above and is not matched against the table.
        if (section.index == 0) continue;
        // An unnamed section is reported by its index, as "section 7".
        const std::string name = section.name.empty() ? "section " + std::to_string(section.index) : section.name;
        bool allowed = false;
        for (size_t i = 0; i < kAllowedSectionCount && !allowed; ++i)
            allowed = allows(kAllowedSections[i], section, object);
        if (!allowed) {
            std::string shown = sectionTypeName(section.type);
            if (section.flags != 0) shown += ", " + sectionFlagLetters(section.flags);
            context.findings.add(Kind::kSection, name + " (" + shown + "): " + meaning(section, object));
        }
        // Sections that are not loaded skip the alignment and size limits and add nothing to the
        // total.
        if (!section.loaded()) continue;
        if (section.align > kPageSize)
            context.findings.add(Kind::kAligned, name + " (to " + grouped(section.align) + " bytes)");
        if (section.size > kSectionLimit)
            context.findings.add(Kind::kOversized, name + " (" + grouped(section.size) + " bytes)");
        // Saturating add: with total at UINT64_MAX - 10 and a size of 20, 20 > 10 clamps total to
        // UINT64_MAX, so a wrapped sum cannot fall back under kSectionsLimit.
        total = section.size > UINT64_MAX - total ? UINT64_MAX : total + section.size;
    }
    // Judged once, over the loaded sections summed in the loop, so one finding covers them all.
    if (total > kSectionsLimit)
        context.findings.add(Kind::kOversized, "all loaded sections (" + grouped(total) + " bytes)");
}

}  // namespace objcheck
