#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkInstructions(Context&) {}

}  // namespace objcheck
