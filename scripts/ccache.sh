# Sourced by scripts/probar-todo and scripts/probar-a-fondo: the one ccache set-up of
# their builds. ccache only speeds up rebuilds; paths are taken relative to the clone so
# that another clone of the same sources reuses the cache. Leaves in "lanzador" the cmake
# arguments that put ccache in front of the compilers (none without ccache).
lanzador=()
if command -v ccache >/dev/null; then
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
  lanzador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
