# Installs the Debian packages the project needs, only when some are missing.
# Usage: . scripts/deps.sh; kestrix_deps PACKAGE...
# A PACKAGE may name alternatives, as "first|second": any one of them installed will do, and
# the first is installed when none is.
kestrix_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
kestrix_deps() {
    local missing=() p alt found
    for p in "$@"; do
        found=""
        for alt in ${p//|/ }; do
            kestrix_installed "$alt" && { found=1; break; }
        done
        [ -n "$found" ] || missing+=("${p%%|*}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo="" log
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # apt's progress is kept out of sight and shown only when the install fails.
    log=$(mktemp)
    if ! { $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "Could not install: ${missing[*]}" >&2
        return 1
    fi
    rm -f "$log"
}
# SDL 1.2: the classic library, or sdl12-compat (SDL 1.2 over SDL 2; Debian 12 names its
# development package libsdl1.2-compat-dev, Debian 13 ships it as libsdl1.2-dev).
KESTRIX_BUILD_PACKAGES=(cmake make g++ pkg-config 64tass "libsdl1.2-dev|libsdl1.2-compat-dev" libpng-dev zlib1g-dev libcxxopts-dev liblua5.4-dev nlohmann-json3-dev)
# RetroArch runs the libretro core end to end, in a D-Bus session of its own (dbus-run-session);
# libx11-dev builds x_close, which closes the debug adapter's window in its Xvfb test; clang
# builds the CPU tests a second time (tests/cpu_clang.sh).
KESTRIX_TEST_PACKAGES=(clang clang-format git libgtest-dev libbenchmark-dev python3 xvfb xauth xdotool x11-utils libx11-dev imagemagick
                       lcov retroarch dbus-daemon)
# The fuzz targets (scripts/fuzz): clang with its libFuzzer and sanitizer runtimes.
KESTRIX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The page (scripts/web) and its browser tests. Node.js and npm come with Emscripten's
# dependencies or are already there (kestrix_node_deps).
KESTRIX_WEB_PACKAGES=(cmake make 64tass emscripten python3)
KESTRIX_WEB_TEST_PACKAGES=(chromium)

# Installs Debian's nodejs and npm only when the commands are missing: a machine may have its
# own Node.js, which Debian's npm package would conflict with.
kestrix_node_deps() {
    local need=()
    command -v node >/dev/null || need+=(nodejs)
    command -v npm >/dev/null || need+=(npm)
    [ ${#need[@]} -eq 0 ] || kestrix_deps "${need[@]}"
}
