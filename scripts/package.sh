#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a copy of the source (dpkg-buildpackage -b -us -uc) and checks it:
#   - lintian on the .changes (the .deb, its debug symbols and the .buildinfo) and on the source
#     package built beside it: no error, no warning;
#   - the hardening flags: every compile and link line in the build log (blhc), and PIE, RELRO,
#     immediate binding and the stack protector in the installed binary (readelf);
#   - the binary is stripped, and the package holds and needs what the program does.
# Leaves the source tree untouched; the results land in build-deb/ (or in $PACKAGE_OUT).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PACKAGE_OUT:-$root/build-deb}
app_id=io.github.eumgam.eumgam

# A fixed scratch path (inside the ignored output folder) keeps compiler caches useful between runs.
work="$out/work"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
src="$work/eumgam-$version"
mkdir "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Committed files and new ones not committed yet; never build folders or other ignored files.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard) |
    while IFS= read -r -d '' f; do
      [[ -e $root/$f ]] && printf '%s\0' "$f"
    done | (cd "$root" && xargs -0 cp --parents -t "$src")
else
  tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$src" -xf -
fi

echo "-- dpkg-buildpackage -S"
if ! (cd "$src" && dpkg-buildpackage -S -us -uc) >"$work/source.log" 2>&1; then
  tail -n 40 "$work/source.log"
  echo "building the source package failed" >&2
  exit 1
fi

if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=ccache; fi
log="$work/build.log"
echo "-- dpkg-buildpackage -b (log: $out/eumgam_${version}_build.log)"
if ! (cd "$src" && dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log"
  cp "$log" "$out/eumgam_${version}_build.log"
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="$work/eumgam_${version}_${arch}.changes"
deb="$work/eumgam_${version}_${arch}.deb"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

echo "-- lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 \
  "$changes" "$work/eumgam_${version}_source.changes" || fail "lintian"

echo "-- hardening flags in the build log"
blhc --arch "$arch" "$log" || fail "blhc"

echo "-- the installed program"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
exe="$unpacked/usr/bin/eumgam"
header=$(readelf -h "$exe")
dynamic=$(readelf -d "$exe")
symbols=$(readelf --dyn-syms -W "$exe")
grep -q 'Type:.*DYN' <<<"$header" || fail "not a position-independent executable"
readelf -l "$exe" | grep -q GNU_RELRO || fail "no RELRO segment"
grep -q -E 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "not linked with -z now"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
if readelf -S -W "$exe" | grep -q -E '\.(debug_info|symtab) '; then fail "binary not stripped"; fi

for f in usr/bin/eumgam \
  "usr/share/applications/$app_id.desktop" \
  "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  usr/share/man/man1/eumgam.1.gz \
  usr/share/doc/eumgam/copyright; do
  [[ -e $unpacked/$f ]] || fail "package lacks /$f"
done
for n in 16 32 48 64 128 256; do
  [[ -e $unpacked/usr/share/icons/hicolor/${n}x$n/apps/$app_id.png ]] || fail "package lacks the $n px icon"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# SDL2 is opened at run time, only for the fallback output: named by hand in debian/control.
for lib in fonts-nanum libqt6widgets6 libpulse0 libsdl2-2.0-0 libmpg123-0; do
  grep -q -E "(^|[ ,|])$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done

mkdir -p "$out"
cp "$log" "$out/eumgam_${version}_build.log"
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.changes' -o -name '*.buildinfo' \
  -o -name '*.dsc' -o -name '*.tar.*' \) -exec cp -t "$out" {} +
((failed == 0)) || exit 1
echo "Package built and checked: $out/$(basename "$deb")"
