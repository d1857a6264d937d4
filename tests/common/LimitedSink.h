#pragma once

// A sink that fails on purpose, for the writers that take a ByteSink (the savers, the imaging).

#include "media/GlobalApp.h"
#include "platform/SaveFiles.h"

#include <QtGlobal>

#include <algorithm>

// Passes bytes on to another sink until `limit` bytes have gone, then fails with `error` (or raises
// the stop flag and goes on, when `error` is 0).
class LimitedSink : public ByteSink
{
public:
    LimitedSink(ByteSink &file, qint64 limit, int error)
        : m_file(file)
        , m_left(limit)
        , m_failWith(error)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        if (m_error)
            return false;
        if (qint64(size) > m_left) {
            if (m_failWith == 0) {
                theApp.g_bStop = 1;
                return m_file.Write(data, size);
            }
            m_file.Write(data, size_t(std::max<qint64>(0, m_left)));
            m_error = m_failWith;
            return false;
        }
        m_left -= qint64(size);
        return m_file.Write(data, size);
    }

    bool WriteAt(const void *data, size_t size, uint64_t offset) override
    {
        return !m_error && m_file.WriteAt(data, size, offset);
    }

private:
    ByteSink &m_file;
    qint64 m_left;
    int m_failWith;
};
