#include "scanners/ClusterRunList.h"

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
