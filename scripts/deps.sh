# Installs the Debian packages that the build needs, only when one is missing.
# Sourced by the other scripts; takes the package names as arguments.
vardel_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

VARDEL_BUILD_PACKAGES=(cmake make g++ libgtest-dev libgmock-dev libpugixml-dev libbenchmark-dev
  nlohmann-json3-dev help2man man-db)

# Makes sure that a locale (e.g. de_DE.UTF-8) exists, generating it from
# Debian's locale sources only when it is missing.
vardel_ensure_locale() {
  local name="$1"
  local wanted
  wanted="$(printf '%s' "$name" | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')"
  if locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$wanted"; then
    return 0
  fi
  vardel_install_missing locales
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "Generating locale $name"
  $sudo localedef -i "${name%%.*}" -f "${name#*.}" "$name"
}
