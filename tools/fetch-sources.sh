#!/usr/bin/env bash
# Fetches the Debian source packages that the build compiles itself (third_party/packages.txt)
# and unpacks them with dpkg-source, so that Debian's patches apply. apt works from a private
# sources list and lists folder under the build tree: the machine's own apt set-up is not
# changed, and no root is needed. A package already unpacked is not fetched again.
#   tools/fetch-sources.sh [PACKAGE...]      default: every package in the list
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/third_party/packages.txt
dest=${GLINTBOX_THIRD_PARTY_DIR:-$root/build/third-party}
apt_dir=$dest/apt

# version_of PACKAGE: the pinned Debian version from the list.
version_of() { awk -v p="$1" '$1 == p { print $2 }' "$list"; }
# folder_of PACKAGE VERSION: where it is unpacked (no epoch, as dpkg-source names it).
folder_of() { echo "$dest/src/$1-${2#*:}"; }

# unpack_upstream_only WORK OUT: where a mirror serves the package's .dsc and upstream tarball
# but not Debian's own part, unpacks the upstream tarball alone, once its checksum matches the
# .dsc, and says so: only for the packages named on the list's "# upstream-only:" line, which
# build without Debian's part.
unpack_upstream_only() {
  local work=$1 out=$2 dsc orig sum
  dsc=$(ls "$work"/*.dsc 2>/dev/null) || return 1
  orig=$(ls "$work"/*.orig.tar.* 2>/dev/null | head -n1) || return 1
  [ -n "$orig" ] || return 1
  sum=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 }
        s && $3 == f { print $1 }' "$dsc")
  [ -n "$sum" ] && [ "$(sha256sum "$orig" | cut -d' ' -f1)" = "$sum" ] || return 1
  awk '/^# upstream-only:/ { for (i = 3; i <= NF; ++i) print $i }' "$list" | grep -qx "$p" || return 1
  mkdir -p "$out"
  tar -xf "$orig" -C "$out" --strip-components=1
  echo "fetch-sources: $p: Debian's own part is not on the mirror; unpacked $(basename "$orig") alone" >&2
}

packages=("$@")
if ((${#packages[@]} == 0)); then
  mapfile -t packages < <(awk '!/^#/ && NF { print $1 }' "$list")
fi

wanted=()
for p in "${packages[@]}"; do
  v=$(version_of "$p")
  [ -n "$v" ] || { echo "fetch-sources: $p is not in $list" >&2; exit 1; }
  [ -f "$(folder_of "$p" "$v")/.unpacked" ] || wanted+=("$p")
done
((${#wanted[@]})) || exit 0

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$dest/download"
# The source lines mirror the machine's own binary ones, so that a machine behind a local
# mirror or proxy fetches where it installs from.
"$root/tools/lib/deb_src_lines.py" "$codename" >"$apt_dir/sources.list"
[ -s "$apt_dir/sources.list" ] ||
  { echo "fetch-sources: no 'deb' line for $codename in the machine's apt sources" >&2; exit 1; }
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/var/lib/dpkg/status" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)" -o "Acquire::Retries=3" -q
)
echo "fetch-sources: ${wanted[*]}"
apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1 ||
  { cat "$apt_dir/update.log" >&2; exit 1; }
for p in "${wanted[@]}"; do
  v=$(version_of "$p")
  out=$(folder_of "$p" "$v")
  work=$dest/download/$p
  rm -rf "$work" "$out"
  mkdir -p "$work" "$(dirname "$out")"
  if ! (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "$p=$v" >fetch.log 2>&1); then
    if unpack_upstream_only "$work" "$out"; then
      touch "$out/.unpacked"
      continue
    fi
    cat "$work/fetch.log" >&2
    echo "fetch-sources: $p $v is not on the mirror; versions there:" >&2
    apt-cache "${apt_opts[@]}" showsrc "$p" 2>/dev/null | sed -n 's/^Version: /  /p' >&2
    exit 1
  fi
  dsc=$(ls "$work"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$out" >"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log" >&2; exit 1; }
  touch "$out/.unpacked"
  echo "fetch-sources: $p $v in ${out#"$root"/}"
done
