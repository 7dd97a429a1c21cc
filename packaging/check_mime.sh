#!/usr/bin/env bash
# Checks that a desktop knows VarekLib's files: the MIME package and the desktop entry are
# installed into a private XDG data folder, the databases are rebuilt there, and xdg-mime
# must name the types (by suffix, and a library file by its first line) and VarekLib as
# the program that opens them.
# check_mime.sh <packaging folder> <scratch folder>
set -euo pipefail
packaging=$1
work=$2
for tool in xdg-mime update-mime-database update-desktop-database mimetype; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/data/mime/packages" "$work/data/applications" "$work/files" "$work/config"
cp "$packaging/com.varek.VarekLib.mime.xml" "$work/data/mime/packages/com.varek.VarekLib.xml"
cp "$packaging/com.varek.VarekLib.desktop" "$work/data/applications/"
update-mime-database "$work/data/mime"
update-desktop-database "$work/data/applications"
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/share" XDG_CONFIG_HOME="$work/config"
unset XDG_CURRENT_DESKTOP DISPLAY

printf 'x%.0s' $(seq 2358) > "$work/files/Spot16.set"
printf ';Created - Exported from Varek-Library\r\n;\r\n' > "$work/files/Spot16.r20"
cp "$work/files/Spot16.r20" "$work/files/old show copy"
printf 'DEVICE  USER_Hand\r\n' > "$work/files/Hand.R20"

failed=0
expect() {
  local what=$1 expected=$2 actual
  actual=$(xdg-mime query filetype "$what" 2>&1 || true)
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $what is '$actual', expected $expected"; failed=1
  else
    echo "ok: $(basename "$what"): $actual"
  fi
}
expect "$work/files/Spot16.set" application/x-vareklib-definition
expect "$work/files/Spot16.r20" application/x-vareklib-library
expect "$work/files/old show copy" application/x-vareklib-library
expect "$work/files/Hand.R20" application/x-vareklib-library
for type in application/x-vareklib-definition application/x-vareklib-library; do
  app=$(xdg-mime query default "$type" || true)
  if [ "$app" != com.varek.VarekLib.desktop ]; then
    echo "FAIL: $type opens with '$app'"; failed=1
  else
    echo "ok: $type opens with $app"
  fi
done
exit $failed
