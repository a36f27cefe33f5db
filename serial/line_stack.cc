#include "serial/line_stack.h"

#include "serial/fd_line.h"

std::unique_ptr<Line> MakeCallerLine(int in_fd, int out_fd, bool owned, Framing /*framing*/) {
  return std::make_unique<FdLine>(in_fd, out_fd, owned);
}
