#include "tools/objectCheck/stack.h"

#include <algorithm>

namespace objcheck {

void checkStack(Context& context) {
    StackFigures figures = readStackFigures(context);
    if (!figures.refused.empty()) {
        context.figuresRefused = figures.refused;
        return;
    }
    checkFrames(context, figures);
    const FunctionFlows flows(context, figures);
    std::vector<uint64_t> measured(context.code.functions().size(), 0);
    checkStackPointer(context, figures, flows, &measured);
    // The chains weigh a realigned frame as measured where it is deeper than its figure.
    for (size_t f = 0; f < measured.size(); ++f)
        figures.functions[f].figure.bytes = std::max(figures.functions[f].figure.bytes, measured[f]);
    checkLayout(context, figures, flows);
    checkChains(context, figures);
}

}  // namespace objcheck
