/*
 * Pairs a shared sector source with its addressing unit; openFile refuses a source that does not
 * open and a zero unit.
 */
#include "platform/DiskHandle.h"

DiskHandle::DiskHandle(std::shared_ptr<SectorSource> source, uint32_t unit)
    : m_source(std::move(source))
    , m_unit(unit)
{
}

std::unique_ptr<DiskHandle> DiskHandle::openFile(const QString &path, bool writable, uint32_t unit)
{
    auto source = FileSectorSource::open(path, writable);
    if (!source || unit == 0)
        return nullptr;
    return std::make_unique<DiskHandle>(std::move(source), unit);
}
