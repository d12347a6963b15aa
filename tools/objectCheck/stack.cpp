#include "tools/objectCheck/stack.h"

namespace objcheck {

void checkStack(Context& context) {
    const StackFigures figures = readStackFigures(context);
    checkFrames(context, figures);
    checkStackPointer(context, figures);
    checkLayout(context, figures);
    checkChains(context, figures);
}

}  // namespace objcheck
