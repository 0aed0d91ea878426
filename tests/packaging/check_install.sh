#!/usr/bin/env bash
# Installs the build into a temporary prefix and packages it, then checks what a user gets:
# the files where desktops look for them, valid desktop and AppStream files, a program that
# runs from the prefix, and a Debian package with computed dependencies that installs into a
# throw-away root.
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.quorvel.Quorvel
expected=(
    bin/quorvel bin/quorvel-box bin/quorvel-demo-server bin/quorvel-service
    lib/systemd/system/quorvel-service.service
    share/quorvel/.env
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/quorvel.1.gz
)
for size in 16 24 32 48 64 128 256 512; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
    [[ -s $prefix/$file ]] || fail "not installed: $file"
done
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop file"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "metainfo: $(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml")"
grep -q "version=\"$version\"" "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo version"
grep -q "^APP_VERSION=$version\$" "$prefix/share/quorvel/.env" || fail ".env template version"
zcat "$prefix/share/man/man1/quorvel.1.gz" | grep -qF -- 'data\-dir' || fail "man page"

# Runs from the prefix without a display.
export ASAN_OPTIONS=detect_leaks=0
out=$("$prefix/bin/quorvel" --version) || fail "--version exit status"
[[ $out == "quorvel $version" ]] || fail "--version printed '$out'"
# With no configuration anywhere else, the installed program names its template among the
# paths it looked at; the message shows the template was found and read (it is not empty).
home=$work/home
mkdir -p "$home"
mv "$prefix/share/quorvel/.env" "$work/env.saved"
msg=$(HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen QUORVEL_ENV= \
      XDG_DATA_HOME=$home/data "$prefix/bin/quorvel" 2>&1 >/dev/null) && fail "started without .env"
[[ $msg == *"$prefix/share/quorvel/.env"* ]] || fail "the template's place is not looked at: $msg"
[[ $msg == *"$home/config/quorvel/.env"* ]] || fail "the user's .env is not looked at: $msg"
mv "$work/env.saved" "$prefix/share/quorvel/.env"

# The package: dependencies computed from the programs, the files inside, and an install
# into a throw-away root.
(cd "$build" && cpack -G DEB -B "$work/pkg" -D CPACK_DEBIAN_COMPRESSION_TYPE=none >/dev/null) ||
    fail "cpack"
deb=$(ls "$work"/pkg/quorvel_*.deb)
info=$(dpkg-deb --info "$deb")
for dep in libmpv libqt6core6 libqt6quick6 libqt6httpserver6 libqt6sql6-sqlite qml6-module-qtquick-controls fonts-noto-color-emoji; do
    grep -q "Depends:.*$dep" <<<"$info" || fail "the package does not depend on $dep: $info"
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/quorvel ./usr/bin/quorvel-box ./usr/bin/quorvel-demo-server \
            "./usr/share/applications/$id.desktop" ./usr/share/quorvel/.env; do
    grep -q " $file\$" <<<"$contents" || fail "$file is not in the package"
done
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
     --log=/dev/null -i "$deb" >/dev/null || fail "dpkg could not install the package"
[[ -x $root/usr/bin/quorvel ]] || fail "no /usr/bin/quorvel after installing"
dpkg --root="$root" -s quorvel | grep -q "Status: install ok installed" || fail "not installed"
echo "install and package checks passed"
