#include "tools/objectCheck/checks.h"

namespace objcheck {

void checkSections(Context&) {}

}  // namespace objcheck
