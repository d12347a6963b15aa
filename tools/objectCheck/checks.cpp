/*
 * Runs the five check families in turn, each adding to the same context's findings and summary.
 */
#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkAll(Context& context) {
    checkSections(context);
    checkSymbols(context);
    checkReferences(context);
    checkInstructions(context);
    checkStack(context);
}

}  // namespace objcheck
