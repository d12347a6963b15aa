/*
 * Looks up the names that the generated tables give a numeric code. namesOf scans one table in
 * declaration order and joins each distinct name for the code with " or ", returning an empty
 * string when nothing matches.
 */
#include "statusNames.h"

namespace statusnames {
namespace {

std::string namesOf(const Name* names, size_t count, int64_t code) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        if (names[i].code != code) continue;
        // One name declared in two components (kStatusNullPointer) is given once.
        const std::string name = names[i].name;
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = names[j].code == code && name == names[j].name;
        // For example, entries named A, B and A for one code give "A or B".
        if (!seen) joined += (joined.empty() ? "" : " or ") + name;
    }
    return joined;
}

}  // namespace

std::string statusName(int64_t code) { return namesOf(kStatusNames, kStatusNameCount, code); }

std::string kernelName(int64_t code) { return namesOf(kKernelNames, kKernelNameCount, code); }

}  // namespace statusnames
