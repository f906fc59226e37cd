#!/usr/bin/env bash
# Signs the Windows program as the maker does (scripts/sign.sh), with a
# throwaway CA and code-signing certificate, and checks the signature: it
# verifies against that CA, one flipped byte breaks it, and the password is
# neither in what signing prints nor on the command line of the signer.
# Leaves the signed program in OUTDIR, for the Wine cases.
#   usage: windows_signing.sh SIGN_SCRIPT EXE OUTDIR
set -euo pipefail
sign=$1 exe=$2 out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
openssl rand -hex 24 >password
password=$(cat password)
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/O=Orlint test/CN=Orlint test" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
    -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -passout file:password -out signer.p12

# The signer's command line, as /proc/<pid>/cmdline shows it to everyone.
mkdir bin
cat >bin/osslsigncode <<END
#!/bin/sh
tr '\0' ' ' </proc/\$\$/cmdline >"$work/cmdline"
exec $(command -v osslsigncode) "\$@"
END
chmod +x bin/osslsigncode
PATH="$work/bin:$PATH" UPDATE_NOTICE_SIGN_PKCS12=signer.p12 UPDATE_NOTICE_SIGN_PASSWORD_FILE=password \
    "$sign" "$exe" signed.exe >log 2>&1 || { cat log; fail "signing failed"; }
cat log
grep -q -- "-readpass" cmdline || fail "the signer did not run: $(cat cmdline 2>/dev/null)"
if grep -qF "$password" cmdline log; then fail "the password is in the signer's command line or output"; fi

osslsigncode verify -CAfile ca.pem -in signed.exe >verify.log 2>&1 || { cat verify.log; fail "the signature does not verify"; }
grep -q "Message digest algorithm: SHA256" verify.log || fail "not signed with SHA-256"
echo "verified: $(grep -m1 "Subject:" verify.log)"
if osslsigncode verify -CAfile ca.pem -in "$exe" >/dev/null 2>&1; then fail "the unsigned program verifies"; fi

# One byte flipped in the code, well inside the signed part.
cp signed.exe flipped.exe
offset=4096
byte=$(od -An -tu1 -j"$offset" -N1 flipped.exe | tr -d ' ')
printf '%b' "\\$(printf '%03o' $((byte ^ 1)))" | dd of=flipped.exe bs=1 seek="$offset" conv=notrunc status=none
cmp -s signed.exe flipped.exe && fail "the byte was not flipped"
if osslsigncode verify -CAfile ca.pem -in flipped.exe >/dev/null 2>&1; then fail "a flipped byte still verifies"; fi
echo "a flipped byte at $offset breaks the signature"

# Signed by someone else (a rebuild, say), it differs by the signature only:
# the digest of what is signed is the same.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "/CN=Another signer" \
    -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey other.key -in other.pem -passout file:password -out other.p12
UPDATE_NOTICE_SIGN_PKCS12=other.p12 UPDATE_NOTICE_SIGN_PASSWORD_FILE=password "$sign" "$exe" other.exe >/dev/null 2>&1 ||
    fail "signing with another certificate failed"
digest() { osslsigncode verify -in "$1" 2>&1 | sed -n 's/^Current message digest *: *//p'; }
if [ -z "$(digest signed.exe)" ] || [ "$(digest signed.exe)" != "$(digest other.exe)" ]; then
    fail "the signed parts differ: $(digest signed.exe) and $(digest other.exe)"
fi
cmp -s signed.exe other.exe && fail "two certificates gave the same file"
echo "signed by another certificate: the same message digest, $(digest signed.exe)"

mkdir -p "$out"
cp signed.exe "$out/$(basename "$exe")"
