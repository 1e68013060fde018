#!/usr/bin/env bash
# Builds a release and installs it as the folder Vorlik.app under a user prefix (VORLIK_PREFIX,
# default ~/.local: the bundle in lib/, a link in bin/). When a bundle is installed already, the
# build is staged for it instead: the archive and latest.json go into the updates folder beside
# the database, and the running application offers the update in its sidebar.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="${VORLIK_PREFIX:-$HOME/.local}"
bundle="$prefix/lib/Vorlik.app"
database="${VORLIK_DB:-${XDG_DATA_HOME:-$HOME/.local/share}/Vorlik/vorlik.db}"
updates="$(dirname "$database")/updates"
# Greater for every later build, as an update's number must be.
build_id="$(date -u +%s)"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlik-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
cmake --preset release -DVORLIK_BUILD_ID="$build_id" >/dev/null
cmake --build --preset release -j "$(nproc)" --target vorlik

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
contents="$staging/Vorlik.app/Contents/MacOS"
mkdir -p "$contents"
cp build/release/src/vorlik build/release/src/vorlik-afm "$contents/"
cp -r build/release/src/roles "$contents/roles"
version="$("$contents/vorlik" --version | cut -d' ' -f2)"

if [[ -d "$bundle" ]]; then
  mkdir -p "$updates"
  # The archive first: a manifest without its archive is refused when installing.
  tar -czf "$updates/Vorlik.app.tar.gz.part" -C "$staging" Vorlik.app
  mv -f "$updates/Vorlik.app.tar.gz.part" "$updates/Vorlik.app.tar.gz"
  printf '{"version":"%s","buildId":%s,"builtAt":"%s"}\n' "$version" "$build_id" \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$updates/latest.json.part"
  mv -f "$updates/latest.json.part" "$updates/latest.json"
  echo "Staged Vorlik $version (build $build_id) in $updates; install it from the sidebar."
else
  mkdir -p "$prefix/lib" "$prefix/bin"
  mv "$staging/Vorlik.app" "$bundle"
  ln -sfn "$bundle/Contents/MacOS/vorlik" "$prefix/bin/vorlik"
  echo "Installed Vorlik $version (build $build_id) at $bundle; start it with $prefix/bin/vorlik."
fi
