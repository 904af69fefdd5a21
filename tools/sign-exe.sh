#!/usr/bin/env bash
# Signs a Windows executable in place with Authenticode (osslsigncode),
# SHA-256, time-stamped when a time-stamp server is named:
#   QUENNWICK_SIGN_CERT=cert.pem QUENNWICK_SIGN_KEY=key.pem \
#   [QUENNWICK_SIGN_PASSWORD_FILE=file] [QUENNWICK_SIGN_TIMESTAMP_URL=url] \
#   bash tools/sign-exe.sh Quennwick.exe
# The certificate and key are PEM files (or a PKCS#12 file, named .p12 or
# .pfx, as QUENNWICK_SIGN_KEY), a key's password in the password file;
# relative paths are taken from the current directory. Nothing of the key
# or the password is printed. With QUENNWICK_SIGN_CERT set, the Windows
# package step runs this on Quennwick.exe before it zips it, in the
# directory cpack was run in (cmake/package_pre_build.cmake); unsigned
# builds are the default.
set -euo pipefail
exe=$1
fail() {
  echo "sign-exe: signing $(basename "$exe") failed: $*" >&2
  exit 1
}
: "${QUENNWICK_SIGN_CERT:?names the signing certificate}"
: "${QUENNWICK_SIGN_KEY:?names the signing key}"
# osslsigncode says only that a file does not open, amid OpenSSL's stack.
for variable in QUENNWICK_SIGN_CERT QUENNWICK_SIGN_KEY QUENNWICK_SIGN_PASSWORD_FILE; do
  file=${!variable:-}
  if [ -n "$file" ] && ! { [ -f "$file" ] && [ -r "$file" ]; }; then
    fail "$variable=$file: no readable file at $(realpath -m -- "$file")"
  fi
done
options=(-h sha256 -n Quennwick -certs "$QUENNWICK_SIGN_CERT")
# osslsigncode reads a PKCS#12 file only when it is told that it is one.
case $QUENNWICK_SIGN_KEY in
  *.p12 | *.pfx) options+=(-pkcs12 "$QUENNWICK_SIGN_KEY") ;;
  *) options+=(-key "$QUENNWICK_SIGN_KEY") ;;
esac
if [ -n "${QUENNWICK_SIGN_PASSWORD_FILE:-}" ]; then
  options+=(-readpass "$QUENNWICK_SIGN_PASSWORD_FILE")
fi
if [ -n "${QUENNWICK_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$QUENNWICK_SIGN_TIMESTAMP_URL")
fi
# Its reasons go to standard error, which stays the user's; its standard
# output says only "Succeeded" or "Failed".
osslsigncode sign "${options[@]}" -in "$exe" -out "$exe.signed" >/dev/null ||
  fail "osslsigncode exited with $? (its message is above)"
mv "$exe.signed" "$exe"
echo "sign-exe: $(basename "$exe") signed"
