#!/usr/bin/env bash
# Shows that scripts/check-install notices a broken install: each case copies a good
# installed tree, breaks one thing in it and expects check-install to fail with the
# message that names the fault.
#   tests/install-faults.sh CHECK_INSTALL PREFIX WORK_DIR VERSION
set -euo pipefail
check=$1
prefix=$2
work=$3
version=$4
id=de.tessarin.Tessarin
apps=share/applications/$id.desktop
icon=share/icons/hicolor/scalable/apps/$id.svg
meta=share/metainfo/$id.metainfo.xml

# name | how to break the copy (run inside it; no '|' in it) | what check-install must say
cases=(
    "program missing|rm bin/tessarin-cli|no program .*/bin/tessarin-cli"
    "preset missing|rm 'bin/E-Mail 1600.ini'|no preset .*/bin/E-Mail 1600.ini"
    "program not executable|chmod -x bin/tessarin|no program .*/bin/tessarin\$"
    "desktop entry missing|rm $apps|no desktop entry"
    "desktop entry without Type|sed -i '/^Type=/d' $apps|desktop-file-validate rejects"
    "desktop entry with a bad category|sed -i 's/^Categories=.*/Categories=Wasserzeichen;/' $apps|desktop-file-validate rejects"
    "desktop entry starts another program|sed -i 's/^Exec=tessarin /Exec=tessarin-gui /' $apps|starts 'tessarin-gui'"
    "desktop entry names another icon|sed -i 's/^Icon=.*/Icon=image-x-generic/' $apps|names the icon 'image-x-generic'"
    "icon missing|rm $icon|no icon"
    "icon not an SVG|printf 'PNG' >$icon|is not an SVG document"
    "metainfo missing|rm $meta|no metainfo"
    "metainfo without summary|sed -i '/<summary/d' $meta|appstreamcli validate rejects"
    "metainfo not XML|sed -i 's#</component>##' $meta|appstreamcli validate rejects"
    "metainfo launches another entry|sed -i 's#>$id.desktop<#>tessarin.desktop<#' $meta|launches 'tessarin.desktop'"
    "metainfo without the command-line tool|sed -i '/<binary>tessarin-cli</d' $meta|does not provide the program tessarin-cli"
    "metainfo provides a program not installed|sed -i 's#<binary>tessarin</binary>#&<binary>tessarin-viewer</binary>#' $meta|provides 'tessarin-viewer'"
    "metainfo of another version|sed -i 's#release version=\"[^\"]*\"#release version=\"0.0.1\"#' $meta|no release entry of version"
)

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name breakage expected <<<"$entry"
    copy=$work/case
    rm -rf "$copy"
    cp -a "$prefix" "$copy"
    (cd "$copy" && eval "$breakage")
    if out=$(bash "$check" "$copy" "$version" 2>&1); then
        echo "FAIL $name: check-install passed the broken tree" >&2
        failed=1
    elif ! grep -qE "$expected" <<<"$out"; then
        echo "FAIL $name: check-install said, without /$expected/:" >&2
        echo "$out" >&2
        failed=1
    else
        echo "ok   $name"
    fi
done
rm -rf "$work/case"
exit $failed
