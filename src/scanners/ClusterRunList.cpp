/*
 * Builds and queries cluster lists kept as runs. ClusterRunList appends clusters and merges
 * consecutive ones into its last run. ClusterRunSet keeps the clusters met as separate,
 * non-adjacent runs keyed by first cluster and merges neighbours on insert. FreeClusterRuns walks
 * free clusters lazily, a few runs per call, and answers count and membership without building the
 * list.
 */
#include "scanners/ClusterRunList.h"

#include <algorithm>
#include <iterator>

ClusterRunList::ClusterRunList(const std::vector<uint64_t> &clusters)
{
    for (const uint64_t cluster : clusters)
        push_back(cluster);
}

void ClusterRunList::push_back(uint64_t cluster)
{
    append(cluster, 1);
}

void ClusterRunList::append(uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    // With runs {10,3}, append(13,2) gives {10,5}, while append(20,1) starts a new run.
    if (!m_runs.empty()) {
        ClusterRun &last = m_runs.back();
        // Numbers do not wrap round: a run ends at the top of the range.
        if (last.first + last.count == first && first != 0) {
            last.count += count;
            m_clusters += count;
            return;
        }
    }
    m_runs.push_back(ClusterRun{first, count});
    m_clusters += count;
}

std::vector<uint64_t> ClusterRunList::list() const
{
    std::vector<uint64_t> out;
    out.reserve(size_t(m_clusters));
    for (const ClusterRun &run : m_runs) {
        for (uint64_t i = 0; i < run.count; ++i)
            out.push_back(run.first + i);
    }
    return out;
}

bool ClusterRunSet::insert(uint64_t cluster)
{
    // The run that starts at or before the cluster, and the one after it.
    const auto after = m_runs.upper_bound(cluster);
    // With runs [5..7] and [9..12], inserting 8 joins them into [5..12], and inserting 6 returns
    // false.
    const bool joinsAfter = after != m_runs.end() && after->first == cluster + 1;
    if (after != m_runs.begin()) {
        const auto before = std::prev(after);
        if (cluster <= before->second)
            return false;
        if (before->second + 1 == cluster) {
            before->second = joinsAfter ? after->second : cluster;
            if (joinsAfter)
                m_runs.erase(after);
            return true;
        }
    }
    if (joinsAfter) {
        const uint64_t last = after->second;
        m_runs.erase(after);
        m_runs.emplace(cluster, last);
        return true;
    }
    m_runs.emplace(cluster, cluster);
    return true;
}

uint64_t ClusterRunSet::runEnd(uint64_t cluster) const
{
    const auto after = m_runs.upper_bound(cluster);
    if (after == m_runs.begin())
        return cluster;
    const auto before = std::prev(after);
    // For the run [5..7], runEnd(6) is 8 and runEnd(9) is 9.
    return cluster <= before->second ? before->second + 1 : cluster;
}

FreeClusterRuns::FreeClusterRuns(uint64_t first, uint64_t wanted, uint64_t limit, const uint8_t *used,
                                 bool limitIsStructure)
    : m_first(first)
    , m_wanted(wanted)
    , m_limit(limit)
    , m_used(used)
    , m_limitIsStructure(limitIsStructure)
{
}

bool FreeClusterRuns::next(ClusterRunList &runs, size_t maxRuns)
{
    if (m_done || m_listed >= m_wanted || maxRuns == 0)
        return false;
    size_t added = 0;
    // The first cluster is listed whether or not the map marks it free.
    if (m_listed == 0) {
        runs.push_back(m_first);
        m_listed = 1;
        m_next = m_first + 1;
        ++added;
    }
    // One free run at a time: the first free cluster after the last listed, then as many free ones
    // after it as the size still wants.
    while (m_listed < m_wanted && added < maxRuns) {
        uint64_t cluster = m_next;
        while (cluster < m_limit && !free(cluster))
            ++cluster;
        if (cluster >= m_limit) {
            m_done = true; // nothing free is left
            break;
        }
        const uint64_t left = m_wanted - m_listed;
        // Caps the run at the limit or at what is still wanted, compared so that cluster + left
        // cannot overflow.
        const uint64_t most = left >= m_limit - cluster ? m_limit : cluster + left;
        // With a map, each following cluster is tested for being free; without one, the whole
        // stretch up to `most` is taken.
        uint64_t end = m_used ? cluster + 1 : most;
        while (end < most && free(end))
            ++end;
        runs.append(cluster, end - cluster);
        m_listed += end - cluster;
        m_next = end;
        ++added;
    }
    return added != 0;
}

uint64_t FreeClusterRuns::count(uint64_t below) const
{
    if (m_wanted == 0 || below <= m_first)
        return 0;
    // With no map and first 10, below 15 gives 1 + 4 = 5, capped at `wanted`.
    const uint64_t to = std::min(below, m_limit);
    uint64_t freeAfter = 0;
    if (to > m_first + 1)
        freeAfter =
            m_used ? uint64_t(std::count(m_used + (m_first + 1), m_used + to, uint8_t(0))) : to - m_first - 1;
    return std::min(m_wanted, 1 + freeAfter);
}

bool FreeClusterRuns::holds(uint64_t cluster) const
{
    if (cluster == m_first)
        return m_wanted != 0;
    if (cluster < m_first || cluster >= m_limit || !free(cluster))
        return false;
    // A free cluster is held when fewer than `wanted` clusters come before it. With first 10,
    // wanted 3 and no map, count(12) is 2, so 12 is held; count(13) is 3, so 13 is not.
    return count(cluster) < m_wanted;
}
