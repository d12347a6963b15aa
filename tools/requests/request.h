// A request sent by its row of the driver's request table, as user mode sends it through the
// harness's envelope: the row's code with records of exactly the row's types. A record of any other
// type does not compile (the types deduced from the row and from the records would disagree), so no
// program pairs a code with records by hand. kzvorn-sim's scripts, the fuzz targets and the
// benchmarks send every request of theirs so; only a script's raw request takes its code from the
// script.
#pragma once

#include "kal/sim/harness.h"
#include "kzapalcodegen/ioctlTable.h"

namespace requests {

// The driver's request table, row by row: Rows::arm_readEx.
using Rows = kzvorn_driver::tIOControlRows;

template <class tInput, class tOutput>
kal::sim::Session::Reply send(kal::sim::Session& session, kzvorn_driver::tIOControlRow<tInput, tOutput> row,
                              const tInput& input, tOutput& output) {
    return session.ioctl(row.code(), &input, sizeof input, &output, sizeof output);
}

}  // namespace requests
