#!/usr/bin/env bash
# Signs a Windows program with the maker's Authenticode certificate, SHA-256.
#   usage: scripts/sign.sh IN.exe OUT.exe
# UPDATE_NOTICE_SIGN_PKCS12 names the certificate with its key (PKCS#12), and
# UPDATE_NOTICE_SIGN_PASSWORD_FILE the file that holds its password, which
# osslsigncode reads itself: the password is never on a command line, in the
# environment or in what this prints. UPDATE_NOTICE_SIGN_TIMESTAMP_URL, when
# set, is an RFC 3161 time-stamp server that keeps the signature valid after
# the certificate expires.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 IN.exe OUT.exe" >&2; exit 2; }
if [ -z "${UPDATE_NOTICE_SIGN_PKCS12:-}" ] || [ -z "${UPDATE_NOTICE_SIGN_PASSWORD_FILE:-}" ]; then
    echo "sign: UPDATE_NOTICE_SIGN_PKCS12 must name the certificate, UPDATE_NOTICE_SIGN_PASSWORD_FILE its password" >&2
    exit 2
fi
[ -r "$UPDATE_NOTICE_SIGN_PASSWORD_FILE" ] || {
    echo "sign: cannot read the password file $UPDATE_NOTICE_SIGN_PASSWORD_FILE" >&2
    exit 1
}
timestamp=()
[ -z "${UPDATE_NOTICE_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$UPDATE_NOTICE_SIGN_TIMESTAMP_URL")
rm -f "$2"
osslsigncode sign -pkcs12 "$UPDATE_NOTICE_SIGN_PKCS12" -readpass "$UPDATE_NOTICE_SIGN_PASSWORD_FILE" \
    -h sha256 -n update-notice "${timestamp[@]}" -in "$1" -out "$2" >/dev/null
echo "sign: $2 signed by $(openssl pkcs12 -in "$UPDATE_NOTICE_SIGN_PKCS12" -passin "file:$UPDATE_NOTICE_SIGN_PASSWORD_FILE" \
    -nokeys -clcerts 2>/dev/null | openssl x509 -noout -subject -nameopt oneline 2>/dev/null || echo "the certificate")"
