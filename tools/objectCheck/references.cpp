#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkReferences(Context&) {}

}  // namespace objcheck
