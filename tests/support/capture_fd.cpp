/*
 * Swaps a descriptor for a temporary file while a callback runs, then reads that file back, so
 * output that bypasses stdio is caught too.
 */
#include "capture_fd.h"

#include <unistd.h>

#include <cstdlib>

namespace morvu_test {

std::string capture_fd(int fd, const std::function<void()> &body) {
  fflush(stdout);
  fflush(stderr);
  FILE *sink = tmpfile();
  const int saved = dup(fd);
  if (sink == nullptr || saved < 0 || dup2(fileno(sink), fd) < 0) {
    perror("capture_fd");
    abort();
  }
  body();
  // Text still buffered must leave before the restore below, or it would reach the original
  // destination.
  fflush(stdout);
  fflush(stderr);
  dup2(saved, fd);
  close(saved);
  const std::string written = stream_contents(sink);
  fclose(sink);
  return written;
}

std::string stream_contents(FILE *stream) {
  fflush(stream);
  std::string all;
  const int fd = fileno(stream);
  char chunk[4096];
  for (off_t offset = 0;;) {
    // The writes left the file offset at the end; pread takes its own offset and moves nothing.
    const ssize_t got = pread(fd, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    all.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  return all;
}

}  // namespace morvu_test
