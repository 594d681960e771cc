#!/usr/bin/env bash
# The shipped executables must be x64 GUI/console images that import system DLLs only.
set -euo pipefail
allowed='^(ADVAPI32|COMCTL32|COMDLG32|CRYPT32|GDI32|IPHLPAPI|KERNEL32|MSVCRT|OLE32|OLEAUT32|SHELL32|SHLWAPI|USER32|UXTHEME|VERSION|WININET|WINMM|WINTRUST|WS2_32|DWMAPI|BCRYPT|NTDLL|CREDUI|MSIMG32|URLMON|RPCRT4)\.DLL$'
status=0
for exe in "$@"; do
  dump=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q 'Magic.*020b' <<<"$dump" || { echo "$exe: not a PE32+ image"; status=1; }
  while read -r dll; do
    if ! grep -qiE "$allowed" <<<"$dll"; then
      echo "$exe: imports $dll, which is not a system DLL"
      status=1
    fi
  done < <(awk '/DLL Name:/ {print $3}' <<<"$dump")
done
[ $status = 0 ] && echo "imports: system DLLs only ($#)"
exit $status
