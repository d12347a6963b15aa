// The search's records for a table known only at run time, in vectors of its counts.
#pragma once

#include <vector>

#include "kzark/topInfo.h"
#include "kzark/topography.h"

namespace routing_test {

struct SearchRecordVectors {
    explicit SearchRecordVectors(const kzark::TopInfo& info)
        : bounds(info.terminalCount),
          edges(info.edgeCount),
          openEdges(info.edgeCount),
          openEdgeIndices(info.edgeCount) {}

    kzark::SearchRecords records() {
        return {bounds.data(), edges.data(), openEdges.data(), openEdgeIndices.data()};
    }

    std::vector<uint32_t> bounds;
    std::vector<kzark::SearchEdge> edges;
    std::vector<kzark::SearchEdge> openEdges;
    std::vector<uint32_t> openEdgeIndices;
};

}  // namespace routing_test
