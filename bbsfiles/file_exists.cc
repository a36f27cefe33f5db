#include "bbsfiles/file_exists.h"

#include "platform/dosfs.h"

bool FileExists(std::string_view pattern) {
  // FindEntry searches with a state of its own: the caller's search stays
  // as it was, which DOS needed a save and restore of the transfer area for.
  return dosfs::FindEntry(pattern, dosfs::kReadOnly | dosfs::kDirectory).has_value();
}
