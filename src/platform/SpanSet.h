/*
 * Keeps half-open ranges in a map from each run's first number to its end, with a running total of
 * covered numbers that add and remove keep in step. add merges the new range with every run it
 * overlaps or touches, remove cuts runs and keeps their pieces outside the range, and firstOverlap
 * drives gaps to walk the uncovered stretches.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

// Disjoint runs of numbers (sectors, bytes), first -> end, runs that touch merged into one.
class SpanSet
{
public:
    void add(uint64_t from, uint64_t to)
    {
        if (from >= to)
            return;
        // The run before `it` starts at or before from; if it reaches from (touching counts), it
        // is absorbed, so adding [5,8) to [0,5) and [8,10) ends as one run [0,10) with total 10.
        auto it = m_runs.upper_bound(from);
        if (it != m_runs.begin()) {
            auto before = std::prev(it);
            if (before->second >= from) {
                if (before->second >= to)
                    return;
                from = before->first;
                to = std::max(to, before->second);
                m_total -= before->second - before->first;
                m_runs.erase(before);
            }
        }
        it = m_runs.lower_bound(from);
        while (it != m_runs.end() && it->first <= to) {
            to = std::max(to, it->second);
            m_total -= it->second - it->first;
            it = m_runs.erase(it);
        }
        m_runs.emplace(from, to);
        m_total += to - from;
    }

    void remove(uint64_t from, uint64_t to)
    {
        if (from >= to || m_runs.empty())
            return;
        auto it = m_runs.upper_bound(from);
        // Step back to the run starting at or before from, which may reach into the range.
        if (it != m_runs.begin())
            --it;
        while (it != m_runs.end() && it->first < to) {
            const uint64_t a = it->first, b = it->second;
            if (b <= from) {
                ++it;
                continue;
            }
            it = m_runs.erase(it);
            m_total -= b - a;
            if (a < from) {
                m_runs.emplace(a, from);
                m_total += from - a;
            }
            // A run reaching past to is the last one the range touches.
            if (b > to) {
                m_runs.emplace(to, b);
                m_total += b - to;
                break;
            }
        }
    }

    // The first run that overlaps [from, to), whole; false when there is none.
    bool firstOverlap(uint64_t from, uint64_t to, uint64_t &a, uint64_t &b) const
    {
        if (from >= to || m_runs.empty())
            return false;
        auto it = m_runs.upper_bound(from);
        if (it != m_runs.begin() && std::prev(it)->second > from)
            --it;
        if (it == m_runs.end() || it->first >= to)
            return false;
        a = it->first;
        b = it->second;
        return true;
    }

    // Calls `each` for every stretch of [from, to) that no run covers.
    template<typename Each> void gaps(uint64_t from, uint64_t to, Each each) const
    {
        uint64_t at = from;
        uint64_t a = 0, b = 0;
        // For runs [2,4), gaps(0,6) calls each(0,2), jumps to 4, finds no further run and calls
        // each(4,6).
        while (at < to && firstOverlap(at, to, a, b)) {
            if (a > at)
                each(at, a);
            at = b;
        }
        if (at < to)
            each(at, to);
    }

    uint64_t total() const { return m_total; }
    bool empty() const { return m_runs.empty(); }

    template<typename Each> void each(Each each) const
    {
        for (const auto &[from, to] : m_runs)
            each(from, to);
    }

private:
    std::map<uint64_t, uint64_t> m_runs;
    uint64_t m_total = 0;
};
