#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack, unpacks it into a temporary root with
# dpkg -x, and runs the programs from there: the package must hold everything the install rules name
# and work away from the build folder.
# Usage: deb_package_test.sh BUILD_DIR VERSION WITH_MAN_PAGES(0|1)
set -euo pipefail
build=$1
version=$2
with_man_pages=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "flexscale_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = flexscale ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libstdc++6 libjpeg62-turbo libqt6widgets6 qt6-qpa-plugins; do
  case ", $depends," in
    *", $needed "* | *", $needed,"*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done

root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(usr/bin/flexscale usr/bin/flexscale-cli
          usr/share/doc/flexscale/flexscale.html usr/share/doc/flexscale/keep-centre.png
          usr/share/doc/flexscale/area.png usr/share/doc/flexscale/unwarp.png
          usr/share/applications/flexscale.desktop
          usr/share/icons/hicolor/scalable/apps/flexscale.svg
          usr/share/bash-completion/completions/flexscale-cli)
if [ "$with_man_pages" = 1 ]; then
  expected+=(usr/share/man/man1/flexscale.1.gz usr/share/man/man1/flexscale-cli.1.gz)
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# Nothing but what the install rules name: no test programs, tools or build leftovers.
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
             grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "the package holds files it should not: $unexpected"

[ "$("$root/usr/bin/flexscale-cli" --version)" = "flexscale-cli $version" ] || fail "flexscale-cli --version"
[ "$("$root/usr/bin/flexscale" --version)" = "flexscale $version" ] || fail "flexscale --version"

# A 2x1 24-bit BMP: 54 bytes of headers and one row of two pixels padded to 8 bytes.
printf 'BM\x3e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x08\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00' >"$work/tiny.bmp"
info=$(cd "$work" && "$root/usr/bin/flexscale-cli" info tiny.bmp) || fail "info on a BMP failed"
grep -q '"width":2,"height":1' <<<"$info" || fail "info reported: $info"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/flexscale.desktop" || fail "desktop entry"
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "depends: $depends"
