#!/usr/bin/env bash
# Installs what building, running and testing Vorlik needs on Debian 12.
# Idempotent: only missing packages are installed; the front end's npm
# packages come from the lock file and are reinstalled only when it changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libssl-dev libpcre2-dev libicu-dev libgumbo-dev libfmt-dev zlib1g-dev libsimdjson-dev
  libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils ripgrep bash tar xdg-utils sqlite3 clang-format
  xvfb xauth webkit2gtk-driver chromium imagemagick
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A newer Node.js from another source satisfies the nodejs/npm need.
    if [[ "$p" == nodejs || "$p" == npm ]] && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f web/package-lock.json ]]; then
  stamp=web/node_modules/.lock-stamp
  want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
    echo "[setup] installing front-end packages"
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
fi
