#include "osutil/standard_streams.h"

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nuvra::osutil {

void ensureStandardStreams() {
#ifdef _WIN32
    // Messages are UTF-8: a console shows them in its UTF-8 code page, and a file or pipe gets
    // the bytes as they are (binary mode: no CR added before each LF, as on every other system).
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open returns the lowest free number, which is `fd` itself.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
#endif
}

} // namespace nuvra::osutil
