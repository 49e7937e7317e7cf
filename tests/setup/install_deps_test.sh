#!/usr/bin/env bash
# scripts/install-deps under the os-release files of the systems it knows and
# of one it does not, with fake dpkg-query, apt-get and sudo on the path: it
# must name the right system, choose that system's packages and, in its dry
# run, install nothing.
#
#   install_deps_test.sh SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fakes: dpkg-query reports every package installed but those named in
# FAKE_MISSING; apt-get and sudo only record that they were called, and npm
# (which fetches axe-core into the build) does nothing.
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" << 'FAKE'
#!/bin/sh
for package; do :; done
case " $FAKE_MISSING " in
  *" $package "*) exit 1 ;;
esac
printf 'install ok installed'
FAKE
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$work/called" > "$work/bin/$tool"
done
printf '#!/bin/sh\n' > "$work/bin/npm"
# A CMake too old for the presets, on a path of its own.
mkdir "$work/old-cmake"
printf '#!/bin/sh\necho "cmake version 3.22.1"\n' > "$work/old-cmake/cmake"
chmod +x "$work"/bin/* "$work/old-cmake/cmake"

# The systems' own os-release files, as far as the script reads them.
release() { printf '%s\n' "${@:2}" > "$work/$1"; }
release debian12 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"' 'VERSION_ID="12"' \
  'VERSION_CODENAME=bookworm' 'ID=debian'
release debian13 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"' 'VERSION_ID="13"' \
  'VERSION_CODENAME=trixie' 'ID=debian'
release ubuntu2204 'PRETTY_NAME="Ubuntu 22.04.5 LTS"' 'VERSION_ID="22.04"' \
  'VERSION_CODENAME=jammy' 'ID=ubuntu' 'ID_LIKE=debian' 'UBUNTU_CODENAME=jammy'
release ubuntu2404 'PRETTY_NAME="Ubuntu 24.04.1 LTS"' 'VERSION_ID="24.04"' \
  'VERSION_CODENAME=noble' 'ID=ubuntu' 'ID_LIKE=debian' 'UBUNTU_CODENAME=noble'
release mint21 'NAME="Linux Mint"' 'VERSION_ID="21.3"' 'VERSION_CODENAME=virginia' \
  'ID=linuxmint' 'ID_LIKE="ubuntu debian"' 'UBUNTU_CODENAME=jammy'
release fedora 'NAME="Fedora Linux"' 'VERSION_ID=41' 'ID=fedora'

# Whether standard input holds the word, between blanks or line ends.
has_word() { awk -v word="$1" '{ for (i = 1; i <= NF; ++i) if ($i == word) found = 1 } END { exit !found }'; }

failures=0
# check NAME RELEASE ARGUMENT STATUS EXPECTED [ENV...]: the script's status
# and the words its output must hold; a word written -word must be absent,
# and one with = in it stands for a phrase, its = for blanks.
check() {
  local name=$1 file=$2 argument=$3 status=$4 expected=$5 output actual=0 word
  shift 5
  rm -f "$work/called"
  output=$(env PATH="$work/bin:$PATH" INSTALL_DEPS_OS_RELEASE="$work/$file" "$@" \
    "$script" ${argument:+"$argument"} 2>&1) || actual=$?
  local fault=
  ((actual == status)) || fault="status $actual, not $status"
  for word in $expected; do
    if [[ $word == -* ]]; then
      has_word "${word#-}" <<< "$output" && fault+=" lists ${word#-}"
    elif [[ $word == *=* ]]; then
      grep -qF -- "${word//=/ }" <<< "$output" || fault+=" lacks '${word//=/ }'"
    else
      has_word "$word" <<< "$output" || fault+=" lacks $word"
    fi
  done
  [[ -e $work/called ]] && fault+=" called: $(cat "$work/called")"
  if [[ -n $fault ]]; then
    echo "FAIL $name:$fault"
    while IFS= read -r line; do echo "    $line"; done <<< "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "Debian 12's packages" debian12 --list 0 \
  "g++ cmake libclang-rt-14-dev chromium chromium-driver -libclang-rt-dev -chromium-browser
   pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-matplotlib
   python3-nbclient python3-ipykernel"
check "Debian 13's packages" debian13 --list 0 \
  "g++ libclang-rt-dev chromium chromium-driver -libclang-rt-14-dev -chromium-browser
   pybind11-dev python3-numpy python3-nbclient"
check "Ubuntu 22.04's packages" ubuntu2204 --list 0 \
  "g++ chromium-browser chromium-chromedriver -chromium -libclang-rt-dev -libclang-rt-14-dev
   pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-nbclient python3-ipykernel"
check "Ubuntu 24.04's packages" ubuntu2404 --list 0 \
  "g++ libclang-rt-dev chromium-browser chromium-chromedriver -chromium -libclang-rt-14-dev
   pybind11-dev python3-numpy python3-matplotlib"
check "Debian 12 dry run" debian12 --dry-run 0 \
  "on=debian=12,=would=install=emscripten=chromium" FAKE_MISSING="emscripten chromium"
check "Debian 13 dry run" debian13 --dry-run 0 \
  "on=debian=13,=would=install=libclang-rt-dev" FAKE_MISSING=libclang-rt-dev
check "Ubuntu 22.04 dry run" ubuntu2204 --dry-run 0 \
  "on=ubuntu=22.04,=would=install=chromium-chromedriver" FAKE_MISSING=chromium-chromedriver
check "Ubuntu 24.04 dry run" ubuntu2404 --dry-run 0 \
  "on=ubuntu=24.04,=would=install=libcli11-dev=pybind11-dev" FAKE_MISSING="libcli11-dev pybind11-dev"
check "Ubuntu's derivative is Ubuntu" mint21 --dry-run 0 \
  "on=ubuntu=22.04,=would=install=googletest" FAKE_MISSING=googletest
check "all there" debian13 "" 0 "all=29=packages=for=debian=13=are=installed"
check "an unknown system with the build's tools" fedora "" 0 \
  "this=is=fedora=41,=for=which=there=is=no=package=list g++ libeigen3-dev"
check "an unknown system without a C++17 compiler" fedora "" 1 \
  "lacks: a=C++17=compiler" CXX=false
check "an unknown system with an old CMake" fedora "" 1 \
  "CMake=3.25=or=newer=(this=one=is=3.22.1)" PATH="$work/old-cmake:$PATH"
check "an unknown system has no list" fedora --list 1 "no=package=list"
check "a wrong argument" debian12 --install 2 "usage:"

((failures == 0))
