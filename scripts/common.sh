# Shared by scripts/test and scripts/demo: installs what the build needs.
set -euo pipefail

KIVVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIVVEL_PACKAGES=(cmake ninja-build g++ pkg-config ccache lld libgtest-dev libgmock-dev libbenchmark-dev
                 libplist-dev libssl-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
                 libcairo2-dev libjpeg62-turbo-dev libpng-dev duktape-dev rapidjson-dev)

kivvel_install_packages() {
    local extra=("$@") missing=() p
    for p in "${KIVVEL_PACKAGES[@]}" "${extra[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]}" >&2
        echo "install them as root with:" >&2
        echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

kivvel_jobs() {
    nproc 2>/dev/null || echo 2
}
