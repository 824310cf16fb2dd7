// Captures what the code under test writes to a standard-library stream or to
// one of the process's file descriptors.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace morvu_test {

// Runs `body` with descriptor `fd` (1 or 2) sent to a temporary file and
// returns what reached it; stdout and stderr are flushed on both sides.
std::string capture_fd(int fd, const std::function<void()> &body);

// Everything written so far to a stream opened with tmpfile().
std::string stream_contents(FILE *stream);

}  // namespace morvu_test
