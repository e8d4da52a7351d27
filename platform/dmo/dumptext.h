// A plain dump's bytes as the check reads them and psql is given them:
// from its open descriptor, from the start to the end, without the parts
// the restore leaves out.
#pragma once

#include "dmo/error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dmo::detail {

// Byte ranges [first, second) of a file, in order and apart.
using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

class DumpText {
public:
    DumpText(int fd, std::string path, ByteRanges omitted)
        : m_fd(fd), m_path(std::move(path)), m_omitted(std::move(omitted))
    {
    }

    // Up to `size` bytes; 0 at the end. Throws Error (file) when a read fails.
    std::size_t Read(char* buffer, std::size_t size)
    {
        for (;;) {
            while (m_next < m_omitted.size() && m_offset >= m_omitted[m_next].first) {
                m_offset = std::max(m_offset, m_omitted[m_next].second);
                ++m_next;
            }
            std::uint64_t room = m_next < m_omitted.size() ? m_omitted[m_next].first - m_offset : size;
            ssize_t n = ::pread(m_fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, room)),
                                static_cast<off_t>(m_offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Error(kErrFile, m_path + ": " + std::strerror(errno));
            m_offset += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    }

private:
    int m_fd;
    std::string m_path;
    ByteRanges m_omitted;
    std::size_t m_next = 0;
    std::uint64_t m_offset = 0;
};

} // namespace dmo::detail
