#!/usr/bin/env bash
# Installs what the game needs, builds it with its data and starts it on the
# default track. Extra arguments go to the game.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release
exec "$here/build/game/kavrix" --track rabbithill "$@"
