// The direct calls read from the code (calls and jumps to another function, a tail call being a
// call too; calls through a pointer are not followed), weighed with the compiler's figures: the
// deepest chain, chains above the limit, recursion not declared, and code without a figure, which
// stops the weighing.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

constexpr size_t kNone = size_t(-1);

// A demangled name without the compiler's clone suffixes (" [clone .part.0]", or ".part.0" on a C
// name): the function a clone was made of.
std::string origin(const std::string& text) {
    static const std::string kClone = " [clone ";
    static const char* const kSuffixes[] = {".part", ".constprop", ".isra", ".cold", ".clone", ".localalias", ".lto_priv"};
    auto digit = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
    std::string plain;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, kClone.size(), kClone) == 0) {
            const size_t end = text.find(']', at);
            at = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        size_t end = at;
        for (const char* suffix : kSuffixes) {
            const size_t length = std::char_traits<char>::length(suffix);
            if (text.compare(at, length, suffix) != 0) continue;
            end = at + length;
            if (end < text.size() && text[end] == '.' && digit(end + 1))
                for (++end; digit(end); ++end) {
                }
            break;
        }
        if (end > at) {
            at = end;
        } else {
            plain += text[at++];
        }
    }
    return plain;
}

// The same without template arguments, as kDeclaredRecursion names functions: each <...> that
// closes, innermost first, becomes <> (an unmatched < or >, as in operator<, stays).
std::string declaredAs(const std::string& text) {
    std::string shown;
    std::vector<size_t> open;
    for (char c : text) {
        if (c == '>' && !open.empty()) {
            shown.erase(open.back());
            open.pop_back();
            shown += '\x01';
            continue;
        }
        if (c == '<') open.push_back(shown.size());
        shown += c;
    }
    std::string plain;
    for (char c : shown) plain += c == '\x01' ? std::string("<>") : std::string(1, c);
    return plain;
}

bool declaredRecursion(const std::string& function) {
    for (size_t i = 0; i < kDeclaredRecursionCount; ++i)
        if (function == kDeclaredRecursion[i].function) return true;
    return false;
}

bool isBranch(const ZydisDecodedInstruction& d) {
    return d.meta.category == ZYDIS_CATEGORY_CALL || d.meta.category == ZYDIS_CATEGORY_COND_BR ||
           d.meta.category == ZYDIS_CATEGORY_UNCOND_BR;
}

}  // namespace

std::vector<size_t> branchedInto(const Code& code, const Function& from) {
    const std::vector<Instruction>& list = code.instructions(from.section);
    const Function* functions = code.functions().data();
    std::vector<size_t> into;
    Decoded decoded;
    for (size_t i = from.first; i < from.last; ++i) {
        if (!code.decode(from.section, list[i], decoded) || !isBranch(decoded.instruction)) continue;
        const Target target = code.branchTarget(from.section, list[i], decoded);
        const Function* to = target.where == Target::kSection ? code.functionAt(target.section, target.offset) : nullptr;
        if (to != nullptr) into.push_back(size_t(to - functions));
    }
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
    return into;
}

void checkChains(Context& context, const StackFigures& figures) {
    const Code& code = context.code;
    const Object& object = context.object;
    const std::vector<Function>& functions = code.functions();
    const size_t count = functions.size();
    auto rawName = [&](size_t f) -> const std::string& { return object.symbols[figures.functions[f].symbol].name; };
    auto shown = [&](size_t f) { return stackName(context, figures, f); };
    // A part of a function (its cold path) counts as the function.
    auto joined = [&](size_t f) { return figures.functions[f].owner; };

    // The function that holds an offset of a section: the last that starts at or before it.
    auto holding = [&](size_t section, uint64_t offset) -> size_t {
        auto after = std::upper_bound(functions.begin(), functions.end(), std::make_pair(section, offset),
                                      [](const std::pair<size_t, uint64_t>& at, const Function& f) {
                                          return at.first < f.section || (at.first == f.section && at.second < f.start);
                                      });
        if (after == functions.begin() || (after - 1)->section != section) return kNone;
        return size_t(after - 1 - functions.begin());
    };

    // The calls, each once, in the order the code makes them.
    std::vector<std::vector<size_t>> callees(count);
    std::unordered_set<uint64_t> linked;
    auto link = [&](size_t from, size_t to) {
        if (linked.insert(uint64_t(from) * count + to).second) callees[from].push_back(to);
    };
    Decoded decoded;
    for (size_t f = 0; f < count; ++f) {
        const Function& function = functions[f];
        const std::vector<Instruction>& list = code.instructions(function.section);
        for (size_t i = function.first; i < function.last; ++i) {
            if (!code.decode(function.section, list[i], decoded) || !isBranch(decoded.instruction)) continue;
            const Target target = code.branchTarget(function.section, list[i], decoded);
            if (target.where != Target::kSection) continue;
            if (target.section == function.section && target.offset > function.start && target.offset < function.end)
                continue;
            const size_t to = holding(target.section, target.offset);
            if (to == kNone) continue;
            // A call of a function's start (itself too); a jump back from a cold part is none.
            const bool entered = decoded.instruction.meta.category == ZYDIS_CATEGORY_CALL && target.offset == functions[to].start;
            if (to == f && !entered) continue;
            if (joined(f) != joined(to) || entered) link(joined(f), joined(to));
        }
    }

    std::vector<int64_t> frame(count, -1);
    std::vector<std::string> unmeasured;
    for (size_t f = 0; f < count; ++f) {
        if (joined(f) != f) continue;
        const StackFigures::OfFunction& of = figures.functions[f];
        if (of.known)
            frame[f] = int64_t(of.figure.bytes);
        else if (of.thunk)
            frame[f] = 0;  // adjusts a register and jumps
        else
            unmeasured.push_back(shown(f));
    }

    // Tarjan's strongly connected components, numbered callees first; iterative, as a call graph
    // from any file may be deep.
    std::vector<size_t> index(count, kNone), low(count, 0), component(count, kNone);
    std::vector<std::vector<size_t>> members;
    std::vector<size_t> stack;
    std::vector<uint8_t> stacked(count, 0);
    std::vector<std::pair<size_t, size_t>> walk;
    size_t visited = 0;
    for (size_t root = 0; root < count; ++root) {
        if (joined(root) != root || index[root] != kNone) continue;
        auto enter = [&](size_t v) {
            index[v] = low[v] = visited++;
            stack.push_back(v);
            stacked[v] = 1;
            walk.push_back({v, 0});
        };
        enter(root);
        while (!walk.empty()) {
            const size_t v = walk.back().first;
            if (walk.back().second < callees[v].size()) {
                const size_t w = callees[v][walk.back().second++];
                if (index[w] == kNone)
                    enter(w);
                else if (stacked[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[v]);
            if (low[v] != index[v]) continue;
            members.emplace_back();
            size_t w;
            do {
                w = stack.back();
                stack.pop_back();
                stacked[w] = 0;
                component[w] = members.size() - 1;
                members.back().push_back(w);
            } while (w != v);
        }
    }

    // Each component weighed, with the deepest chain below it: deeper first, else the function
    // name first in byte order.
    const size_t components = members.size();
    std::vector<uint64_t> weight(components, 0), best(components, 0);
    std::vector<size_t> first(components), next(components, kNone);
    std::vector<uint8_t> recursive(components, 0), called(components, 0);
    auto before = [&](size_t c, size_t d) {
        return d == kNone || best[c] > best[d] || (best[c] == best[d] && rawName(first[c]) < rawName(first[d]));
    };
    for (size_t c = 0; c < components; ++c) {
        first[c] = members[c].front();
        for (size_t v : members[c]) {
            if (frame[v] > 0) weight[c] += uint64_t(frame[v]);
            if (rawName(v) < rawName(first[c])) first[c] = v;
        }
        const std::vector<size_t>& own = callees[first[c]];
        recursive[c] = members[c].size() > 1 || std::find(own.begin(), own.end(), first[c]) != own.end();
        for (size_t v : members[c])
            for (size_t w : callees[v]) {
                const size_t d = component[w];
                if (d == c) continue;
                called[d] = 1;
                if (before(d, next[c])) next[c] = d;
            }
        best[c] = weight[c] + (next[c] == kNone ? 0 : best[next[c]]);
    }

    std::vector<size_t> came(count, kNone);
    for (size_t c = 0; c < components; ++c) {
        if (!recursive[c]) continue;
        // A function recursing through its own clones is one recursion.
        std::unordered_set<std::string> origins;
        for (size_t v : members[c]) origins.insert(origin(shown(v)));
        if (origins.size() == 1 && declaredRecursion(declaredAs(*origins.begin()))) continue;
        // Named by a shortest cycle through its first function.
        std::vector<size_t> queue{first[c]};
        for (size_t head = 0; head < queue.size() && came[first[c]] == kNone; ++head) {
            const size_t v = queue[head];
            for (size_t w : callees[v]) {
                if (component[w] != c || came[w] != kNone) continue;
                came[w] = v;
                if (w == first[c]) break;
                queue.push_back(w);
            }
        }
        std::vector<size_t> cycle{first[c]};
        for (size_t v = came[first[c]]; v != first[c] && v != kNone; v = came[v]) cycle.push_back(v);
        std::string text = shown(first[c]);
        for (size_t i = cycle.size(); i-- > 0;) text += " -> " + shown(cycle[i]);
        context.findings.add(Kind::kRecursion, text);
        for (size_t v : members[c]) came[v] = kNone;
    }

    if (!unmeasured.empty()) {
        for (const std::string& function : unmeasured) context.findings.add(Kind::kUnmeasured, function);
        return;
    }
    size_t top = kNone;
    for (size_t c = 0; c < components; ++c)
        if (before(c, top)) top = c;
    if (top == kNone) return;
    auto chain = [&](size_t c, std::vector<std::string>& links) {
        for (; c != kNone; c = next[c])
            links.push_back(shown(first[c]) + " (" + grouped(weight[c]) + (recursive[c] ? ", recursive" : "") + ")");
    };
    context.summary.deepestChain = best[top];
    chain(top, context.summary.deepestChainFunctions);
    // The roots above the limit, deepest first.
    std::vector<size_t> roots;
    for (size_t c = 0; c < components; ++c)
        if (!called[c] && best[c] > kChainLimit) roots.push_back(c);
    std::sort(roots.begin(), roots.end(), [&](size_t a, size_t b) { return before(a, b); });
    for (size_t i = 0; i < roots.size() && i < kNamedAtMost; ++i) {
        std::vector<std::string> links;
        chain(roots[i], links);
        std::string text;
        for (const std::string& one : links) text += (text.empty() ? "" : " -> ") + one;
        context.findings.add(Kind::kDeepChain, "a call chain of " + grouped(best[roots[i]]) + " bytes (above " +
                                                   grouped(kChainLimit) + "): " + text);
    }
    if (roots.size() > kNamedAtMost)
        context.findings.add(Kind::kDeepChain, std::to_string(roots.size() - kNamedAtMost) +
                                                   " more call chains above " + grouped(kChainLimit) + " bytes");
}

}  // namespace objcheck
