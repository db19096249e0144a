# Shared by the project's scripts (sourced, not run).
ZC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZC_CACHE=${ZC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zevcast}
ZC_TRIPLETS="x86_64-w64-mingw32 i686-w64-mingw32"

# The dependency cache is keyed by what decides its content: the recipe and the toolchain files.
zc_recipe_hash() {
  cat "$ZC_ROOT/scripts/build-deps" "$ZC_ROOT"/cmake/mingw-*.cmake | sha256sum | cut -c1-16
}
zc_deps_prefix() {  # zc_deps_prefix TRIPLET
  echo "$ZC_CACHE/deps-$1-$(zc_recipe_hash)"
}
zc_log() { echo "[$(date +%H:%M:%S)] $*" >&2; }
