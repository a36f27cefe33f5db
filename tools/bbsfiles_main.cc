// bbsfiles: shows and edits the BBS work-file records (see bbsfiles_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bbsfiles_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int status = bbsfiles_tool::Run(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (std::fflush(stdout) != 0 && status == bbsfiles_tool::kOk) status = bbsfiles_tool::kFileError;
  return status;
}
