# Sourced by the scripts that run Windows programs: one wine prefix per build
# tree, wine's own chatter off, and the fonts the windows use mapped.
wine_build=${1:?build dir}
export WINEDEBUG=-all
export WINEPREFIX="$(cd "$wine_build" && pwd)/wineprefix"
export WINE=/usr/lib/wine/wine64
export PATH="/usr/lib/wine:$PATH"
if [ ! -f "$WINEPREFIX/.fv-ready" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # CJK text in the windows: map the Traditional Chinese UI fonts to Noto.
  for f in "Microsoft JhengHei UI" "Microsoft JhengHei"; do
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$f" /t REG_SZ /d "Noto Sans CJK TC" /f </dev/null >/dev/null 2>&1 || true
  done
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v PMingLiU /t REG_SZ /d "Noto Sans CJK TC" /f </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
  touch "$WINEPREFIX/.fv-ready"
fi
