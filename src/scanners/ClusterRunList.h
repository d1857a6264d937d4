#pragma once

// A file's clusters in order, kept as runs of consecutive numbers: a file read as one run from its
// first cluster (however large a damaged entry says it is) costs one run, a chain one run for each
// place it jumps, never one entry for each cluster.

#include <cstdint>
#include <map>
#include <vector>

struct ClusterRun
{
    uint64_t first = 0;
    uint64_t count = 0; // at least 1
    bool operator==(const ClusterRun &) const = default;
};

class ClusterRunList
{
public:
    ClusterRunList() = default;
    // The clusters of a list, in its order.
    explicit ClusterRunList(const std::vector<uint64_t> &clusters);

    // Adds one cluster after the last; it lengthens the last run when it follows it.
    void push_back(uint64_t cluster);
    // Adds `count` clusters from `first` (none for 0); joined to the last run when they follow it.
    void append(uint64_t first, uint64_t count);

    // Clusters listed, counted one by one.
    uint64_t size() const { return m_clusters; }
    bool empty() const { return m_clusters == 0; }
    const std::vector<ClusterRun> &runs() const { return m_runs; }
    // One number for each cluster, for the short lists of folders and the tests.
    std::vector<uint64_t> list() const;

    bool operator==(const ClusterRunList &) const = default;

private:
    std::vector<ClusterRun> m_runs;
    uint64_t m_clusters = 0;
};

// The clusters a chain walk met, kept as sorted runs: each step asks whether the next cluster was met
// before in a time and memory that grow with the runs, not with the clusters.
class ClusterRunSet
{
public:
    // Adds a cluster; false when it was met before.
    bool insert(uint64_t cluster);

private:
    std::map<uint64_t, uint64_t> m_runs; // first cluster -> last cluster
};
