#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkStack(Context&) {}

}  // namespace objcheck
