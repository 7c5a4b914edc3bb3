#!/bin/sh
# Checks show386 as a user gets it, from a build folder (default build/):
#  - `cmake --install` into a fresh temporary prefix puts every file where
#    it belongs; the installed binary runs headless and writes a picture;
#    `man -l` reads the installed page without a warning; the desktop entry
#    is valid and names an installed icon;
#  - the Debian package made from the same folder holds exactly those files
#    under /usr, and its Depends names the package of every shared library
#    the binary needs, SDL2 (loaded when a window opens) with them;
#  - with --system (root, or sudo): the package installs with apt-get, the
#    program runs from the PATH and `man` finds its page, and removing the
#    package leaves none of its files behind.
# Exits 77 (a skip, for ctest) when a tool it needs is missing.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=build
SYSTEM=no
for a in "$@"; do
  case "$a" in
    --system) SYSTEM=yes ;;
    -*) echo "install-test: unknown option '$a' (--system)" >&2; exit 2 ;;
    *) BUILD=$a ;;
  esac
done
BUILD=$(cd "$BUILD" && pwd)
for tool in man groff dpkg-deb dpkg-shlibdeps readelf cpack desktop-file-validate; do
  command -v "$tool" >/dev/null 2>&1 || { echo "install-test: needs $tool (scripts/need.sh man-db groff-base dpkg-dev binutils desktop-file-utils)" >&2; exit 77; }
done
fail() {
  echo "install-test: $*" >&2
  exit 1
}
work=$(mktemp -d)
# cmake --install and cpack write the build folder's install manifest, which
# a user's own install relies on for uninstalling: it is put back as it was.
manifest="$BUILD/install_manifest.txt"
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
uninstallPackage=no
cleanup() {
  if [ "$uninstallPackage" = yes ]; then $SUDO apt-get remove --purge -y -q show386 >/dev/null 2>&1 || true; fi
  if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
trap cleanup EXIT

# What an install holds, relative to its prefix.
cat > "$work/expected" <<'EOF'
bin/show386
share/applications/show386.desktop
share/doc/show386/README.md
share/doc/show386/docs/contact-sheet.png
share/doc/show386/docs/performance.md
share/icons/hicolor/128x128/apps/show386.png
share/icons/hicolor/16x16/apps/show386.png
share/icons/hicolor/256x256/apps/show386.png
share/icons/hicolor/32x32/apps/show386.png
share/icons/hicolor/48x48/apps/show386.png
share/icons/hicolor/64x64/apps/show386.png
share/man/man6/show386.6.gz
EOF

# The binary and a picture from it; $1 runs it, in the folder $2.
runsHeadless() {
  (cd "$2" && $1 --headless --until 5 --png-at 4:x.png >/dev/null) || fail "'$1 --headless' failed"
  [ "$(head -c 8 "$2/x.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "'$1' wrote no PNG"
}

# The manual page as man renders it: no warnings, and the sections a
# reader looks for.
readsAsManual() {
  MANWIDTH=80 man --warnings -l "$1" >"$work/man.txt" 2>"$work/man.err" || fail "man -l $1 failed"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l $1 warns"; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS"; do
    grep -q "^$section\$" "$work/man.txt" || fail "$1 has no $section section"
  done
}

# 1. An install into a prefix of its own.
prefix="$work/prefix"
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
LC_ALL=C sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/installed" >&2 || fail "the install into a prefix holds other files than expected"
mkdir "$work/run"
runsHeadless "$prefix/bin/show386" "$work/run"
readsAsManual "$prefix/share/man/man6/show386.6.gz"
desktop-file-validate "$prefix/share/applications/show386.desktop" || fail "the desktop entry is not valid"
icon=$(sed -n 's/^Icon=//p' "$prefix/share/applications/show386.desktop")
[ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not installed"
echo "install-test: cmake --install into a prefix: $(wc -l <"$work/installed") files, the binary runs, the manual reads" >&2

# 2. The Debian package.
rm -f "$BUILD"/show386_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$BUILD"/show386_*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged" >&2 || fail "$deb holds other files than an install"
[ "$(dpkg-deb -f "$deb" Package)" = show386 ] || fail "$deb is not named show386"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "$deb is not for this architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries it links, and SDL2, which the window loads when it opens.
loaded=$(grep -aq 'libSDL2-2.0.so.0' "$BUILD/show386" && echo libSDL2-2.0.so.0) || true
for lib in $(readelf -d "$BUILD/show386" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p') $loaded; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
  [ -n "$path" ] || fail "the binary needs $lib, which this machine lacks"
  pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1) || true
  [ -n "$pkg" ] || pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) || true
  [ -n "$pkg" ] || fail "no package holds $path"
  echo "$depends" | tr ',' '\n' | grep -q "^ *$pkg\( \|$\)" || fail "Depends ($depends) lacks $pkg, which holds $lib"
done
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || fail "$deb has files not owned by root"
echo "install-test: $deb: the same files under /usr; Depends: $depends" >&2

# 3. The package on this system, and gone again.
[ "$SYSTEM" = yes ] || exit 0
if dpkg-query -W -f='${Status}' show386 2>/dev/null | grep -q "install ok installed"; then
  fail "show386 is installed on this system already; not touching it"
fi
[ ! -e /usr/bin/show386 ] || fail "/usr/bin/show386 exists already; not touching it"
uninstallPackage=yes
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$deb" >&2
mkdir "$work/system"
runsHeadless show386 "$work/system"
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "install-test: dpkg leaves manual pages out on this system; not looking for the installed one" >&2
else
  readsAsManual "$(man -w show386)"
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove --purge -y -q show386 >&2
uninstallPackage=no
! dpkg-query -W -f='${Status}' show386 2>/dev/null | grep -q "install ok installed" || fail "show386 is still installed"
while read -r f; do
  [ ! -e "/usr/$f" ] || fail "/usr/$f is left behind"
done <"$work/expected"
for d in /usr/share/doc/show386; do
  [ ! -e "$d" ] || fail "$d is left behind"
done
echo "install-test: apt-get installed $deb, show386 ran from the PATH, man found its page; removal left nothing" >&2
