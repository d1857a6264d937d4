#pragma once

#include "scanners/ClusterRunList.h"

#include <cstdint>

// Why a walk of an exFAT chain ended.
enum class ExFatChainEnd : uint8_t
{
    EndMark,     // the end-of-chain mark
    Free,        // a free entry (0) or one that names no cluster (1, the bad-cluster and media marks)
    OutsideHeap, // a link to a cluster outside the heap or past the volume's end
    Loop,        // a link to a cluster already in the chain
    Structure,   // a file's link to a cluster of the root folder, a bitmap or the up-case table
    TableEnd,    // a heap cluster past the copied table: its entry is not known
    Limit,       // the walk held as many clusters as it was asked for
    Unreadable,  // an entry inside the copied table did not read, or a stop came: the end is not known
};

// A walk of an exFAT chain: the clusters it listed (as runs), why it ended and whether a link it
// followed (or the link back that closed a loop) went elsewhere than to the next cluster.
struct ExFatChainWalk
{
    ClusterRunList clusters;
    ExFatChainEnd end = ExFatChainEnd::EndMark;
    bool jumped = false;
};

// Whether a file that needs `needed` clusters (more than one) is read through its chain rather than as
// one run, given the walk from its first cluster: `length` clusters, ending with `end`, `jumped`
// when a link went elsewhere than to the next cluster. The chain fits the size exactly; or it ended
// as no sound table ends (a loop, a link into a structure of the volume, even from the first
// cluster; a link outside the heap after at least one link); or it jumped and ended before the size.
// Such a broken chain is read as far as it is sound. A contiguous file's entries are not defined:
// one cluster whose entry is free, an end mark or a link past the heap, or a run of consecutive
// clusters that ends early (a stale chain under it), stays one run.
bool ExFatReadsThroughChain(uint64_t needed, uint64_t length, ExFatChainEnd end, bool jumped);
