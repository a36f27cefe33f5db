# Sourced by the demo's scripts, with $here set to the demo's folder: finds
# the door and the tool in $WELCOMER_BUILD_DIR, else in the repository's
# build/ directory, else (an installed copy, PREFIX/share/welcomer/examples/
# demo) in PREFIX/bin, and sets $welcomer and $bbsfiles.
build=${WELCOMER_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}
if [ -z "${WELCOMER_BUILD_DIR:-}" ] && [ ! -x "$build/welcomer" ] && [ -x "$here/../../../../bin/welcomer" ]; then
  build=$(cd "$here/../../../../bin" && pwd)
fi
welcomer=$build/welcomer
bbsfiles=$build/bbsfiles
