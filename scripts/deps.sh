# Installs the Debian packages the project needs, only when some are missing.
# Usage: . scripts/deps.sh; kestrix_deps PACKAGE...
kestrix_deps() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
KESTRIX_BUILD_PACKAGES=(cmake make g++ pkg-config 64tass libsdl1.2-dev libpng-dev libcxxopts-dev)
KESTRIX_TEST_PACKAGES=(clang-format git libgtest-dev libbenchmark-dev python3 xvfb xauth xdotool x11-utils imagemagick)
