#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkSymbols(Context&) {}

}  // namespace objcheck
