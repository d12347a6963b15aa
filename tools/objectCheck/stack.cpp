#include "tools/objectCheck/stack.h"

namespace objcheck {

void checkStack(Context& context) {
    const StackFigures figures = readStackFigures(context);
    checkFrames(context, figures);
    const FunctionFlows flows(context, figures);
    checkStackPointer(context, figures, flows);
    checkLayout(context, figures, flows);
    checkChains(context, figures);
}

}  // namespace objcheck
