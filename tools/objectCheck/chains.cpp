// The direct calls read from the code (calls and jumps to another function, a tail call being a
// call too; calls through a pointer are not followed), weighed with the compiler's figures: the
// deepest chain, chains above the limit, recursion not declared, and code without a figure, which
// stops the weighing.
#include <algorithm>
#include <unordered_set>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

// A demangled name without template arguments, as kDeclaredRecursion names functions: each <...>
// that closes, innermost first, becomes <> (an unmatched < or >, as in operator<, stays).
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

// A direct branch (call or jump) of a function's code to a function (its index in
// Code::functions()), and whether it calls that function's start (a call of itself too).
struct Branch {
    size_t to;
    bool enters;
};

// The branches of a function's code that reach a function, in the order of the code.
std::vector<Branch> branchesOf(const Code& code, const Function& from) {
    const std::vector<Instruction>& list = code.instructions(from.section);
    std::vector<Branch> branches;
    for (size_t i = from.first; i < from.last; ++i) {
        const Target* target = code.target(list[i]);
        if (target == nullptr || target->where != Target::kSection) continue;
        const Function* to = code.functionAt(target->section, target->offset);
        if (to != nullptr)
            branches.push_back({size_t(to - code.functions().data()),
                                list[i].flow == Flow::kCall && target->offset == to->start});
    }
    return branches;
}

}  // namespace

std::vector<size_t> branchedInto(const Code& code, const Function& from) {
    std::vector<size_t> into;
    for (const Branch& branch : branchesOf(code, from)) into.push_back(branch.to);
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

    // The calls, each once, in the order the code makes them.
    std::vector<std::vector<size_t>> callees(count);
    std::unordered_set<uint64_t> linked;
    for (size_t f = 0; f < count; ++f)
        for (const Branch& branch : branchesOf(code, functions[f])) {
            // A call of a function's start (itself too); a jump within a function and its parts is none.
            const size_t from = joined(f), to = joined(branch.to);
            if ((from != to || branch.enters) && linked.insert(uint64_t(from) * count + to).second)
                callees[from].push_back(to);
        }

    std::vector<std::string> unmeasured;
    for (size_t f = 0; f < count; ++f) {
        const StackFigures::OfFunction& of = figures.functions[f];
        // A thunk adjusts a register and jumps: no frame.
        if (joined(f) == f && !of.known && !of.thunk) unmeasured.push_back(shown(f));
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
            if (figures.functions[v].known) weight[c] += figures.functions[v].figure.bytes;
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
        for (size_t v : members[c]) origins.insert(cloneOrigin(rawName(v)));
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
