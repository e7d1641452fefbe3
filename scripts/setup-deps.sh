#!/usr/bin/env bash
# Installs what building and testing need: Debian packages, then the UI's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

app_packages=(build-essential cmake ninja-build pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libsoup-3.0-dev libsodium-dev
  nlohmann-json3-dev libcups2-dev tesseract-ocr-eng tesseract-ocr-vie)
# A machine may carry its own Node.js outside Debian's packages; that one is used as it is.
command -v node >/dev/null && command -v npm >/dev/null || app_packages+=(nodejs npm)
test_packages=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev xvfb xauth xdotool webkit2gtk-driver chromium
  qpdf poppler-utils mupdf-tools pngcheck libimage-exiftool-perl libreoffice-writer-nogui unzip
  libreoffice-calc-nogui libreoffice-impress-nogui python3-docx python3-openpyxl python3-pil libxml2-utils
  cups cups-client cups-ipp-utils cups-filters libcups2-dev tesseract-ocr img2pdf xclip fonts-noto-core gnutls-bin libnss3-tools minisign openssl python3)

packages=("${app_packages[@]}")
[ "${1:-}" = "--test" ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or newer is needed to build the UI (found $(node --version))." >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp=ui/node_modules/.nivra-lock
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  (cd ui && npm ci --no-audit --no-fund)
  cp ui/package-lock.json "$stamp"
fi
