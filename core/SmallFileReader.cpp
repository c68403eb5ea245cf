#include "core/SmallFileReader.h"

#include "core/RegularFileStream.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> SmallFileReader::read (const juce::File& file, size_t limit)
{
    const int fd = RegularFileStream::openDescriptor (file);

    if (fd < 0)
        return std::nullopt;

    const struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info = {};

    if (::fstat (fd, &info) != 0 || info.st_size < 0 || (size_t) info.st_size > limit)
        return std::nullopt;

    // Room for the size found and one byte more, growing up to one byte past the limit: a file that
    // grew since fstat is read whole, or refused once it passes the limit. A large limit costs
    // nothing for a small file.
    std::string bytes ((size_t) info.st_size + 1, '\0');
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.size())
        {
            if (total > limit)
                break;

            bytes.resize (std::min (limit + 1, total * 2));
        }

        const auto got = ::read (fd, bytes.data() + total, bytes.size() - total);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return std::nullopt;

        if (got == 0)
            break;

        total += (size_t) got;
    }

    if (total > limit)
        return std::nullopt;

    bytes.resize (total);
    return bytes;
}
