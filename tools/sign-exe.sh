#!/usr/bin/env bash
# Signs a Windows executable in place with Authenticode (osslsigncode),
# SHA-256, time-stamped when a time-stamp server is named:
#   QUENNWICK_SIGN_CERT=cert.pem QUENNWICK_SIGN_KEY=key.pem \
#   [QUENNWICK_SIGN_PASSWORD_FILE=file] [QUENNWICK_SIGN_TIMESTAMP_URL=url] \
#   bash tools/sign-exe.sh Quennwick.exe
# The certificate and key are PEM files (or PKCS#12 in QUENNWICK_SIGN_KEY
# alone, with its password in the password file). Nothing of the key or the
# password is printed. With QUENNWICK_SIGN_CERT set, the Windows package
# step runs this on Quennwick.exe before it zips it
# (cmake/package_pre_build.cmake); unsigned builds are the default.
set -euo pipefail
exe=$1
: "${QUENNWICK_SIGN_CERT:?names the signing certificate}"
: "${QUENNWICK_SIGN_KEY:?names the signing key}"
options=(-h sha256 -n Quennwick -certs "$QUENNWICK_SIGN_CERT" -key "$QUENNWICK_SIGN_KEY")
if [ -n "${QUENNWICK_SIGN_PASSWORD_FILE:-}" ]; then
  options+=(-readpass "$QUENNWICK_SIGN_PASSWORD_FILE")
fi
if [ -n "${QUENNWICK_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$QUENNWICK_SIGN_TIMESTAMP_URL")
fi
osslsigncode sign "${options[@]}" -in "$exe" -out "$exe.signed" >/dev/null
mv "$exe.signed" "$exe"
echo "sign-exe: $(basename "$exe") signed"
