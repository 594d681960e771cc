#!/usr/bin/env bash
# tovanel-tool keygen and sign as an operator runs them (under Wine), checked with the
# ordinary tools: openssl reads the key keygen writes, `openssl dgst -verify` accepts
# every signature sign writes, `sha256sum -c` accepts its sums; keys openssl made sign
# too; and what sign must refuse leaves the site as it was.
#   sign_tool_test.sh TOOL FIXTURES WORK
set -uo pipefail
tool=$1 fixtures=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
run_tool() { wine "$tool" "$@" 2>&1 </dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
verify() {  # verify PUBLIC.pem SITE LIST
  openssl dgst -sha256 -verify "$1" -signature "$2/$3.sha256.sig" "$2/$3.sha256" >/dev/null 2>&1
}
new_site() {  # a site with a list of WebListVer 1 whose files lie in folders
  rm -rf "$1"
  mkdir -p "$1/data" "$1/lists"
  cp "$fixtures/site/data/readme.txt" "$1/data/readme.txt"
  cp "$fixtures/site/maps.zip" "$1/maps.zip"
  printf '1 data/readme.txt\n2 maps.zip\n3 old.txt delete\n4 data/readme.txt\n' > "$1/lists/plist.txt"
}

# keygen: openssl reads the key; the printed line and fingerprint are openssl's.
output=$(run_tool keygen made.pem) || fail "keygen: $output"
openssl ec -in made.pem -check -noout >/dev/null 2>&1 || fail "openssl does not read the key keygen wrote"
openssl ec -in made.pem -pubout -out made.pub 2>/dev/null
line=$(openssl ec -in made.pem -pubout -outform DER 2>/dev/null | base64 -w0)
grep -qx "PatchSignatureKey=$line" <<<"$output" || fail "keygen's PatchSignatureKey line is not openssl's: $output"
fingerprint=$(openssl ec -in made.pem -pubout -outform DER 2>/dev/null | sha256sum | cut -c1-64)
grep -q "$fingerprint" <<<"$output" || fail "keygen's fingerprint is not sha256sum's: $output"
before=$(sha256sum made.pem)
run_tool keygen made.pem >/dev/null && fail "keygen replaced an existing key"
[ "$(sha256sum made.pem)" = "$before" ] || fail "the existing key changed"

# sign with every key kind: openssl verifies, sha256sum checks, names once each.
for key in made.pem "$fixtures/keys/a.pem" "$fixtures/keys/a-pkcs8.pem" "$fixtures/keys/a-crlf.pem"; do
  public=made.pub
  [ "$key" = made.pem ] || public=$fixtures/keys/a.pub.pem
  new_site site
  output=$(run_tool sign site lists/plist.txt "$key" --list-version 1) || fail "sign with $key: $output"
  verify "$public" site lists/plist.txt || fail "openssl does not verify the signature made with $key"
  verify "$fixtures/keys/b.pub.pem" site lists/plist.txt && fail "the signature verifies with another key"
  (cd site && sha256sum --quiet -c lists/plist.txt.sha256) || fail "sha256sum -c refuses the sums of $key"
  expected="$(cd site && sha256sum lists/plist.txt data/readme.txt maps.zip)"
  [ "$(cat site/lists/plist.txt.sha256)" = "$expected" ] || fail "the sums are not sha256sum's: $(cat site/lists/plist.txt.sha256)"
  [ -e site/lists/plist.txt.sha256.new ] && fail "a temporary file is left"
done

# Signing again replaces both files with ones that verify.
printf 'read me, version 3\n' > site/data/readme.txt
run_tool sign site lists/plist.txt "$fixtures/keys/a.pem" --list-version 1 >/dev/null || fail "signing again"
verify "$fixtures/keys/a.pub.pem" site lists/plist.txt || fail "the second signature does not verify"
(cd site && sha256sum --quiet -c lists/plist.txt.sha256) || fail "the second sums do not check"
# A changed sums file no longer verifies: the check above can fail.
sed -i 's/^./0/' site/lists/plist.txt.sha256
verify "$fixtures/keys/a.pub.pem" site lists/plist.txt && fail "openssl verifies changed sums"

# Refusals: a message, exit code 1, and the site as it was.
refuse() {  # refuse WHAT EXPECTED-TEXT SIGN-ARGUMENTS...
  local what=$1 expected=$2
  shift 2
  local state
  state=$(cd refused && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  output=$(run_tool sign "$@")
  local code=$?
  [ $code = 1 ] || fail "$what: exit code $code ($output)"
  grep -q -- "$expected" <<<"$output" || fail "$what: no \"$expected\" in: $output"
  [ "$(cd refused && find . -type f -print0 | sort -z | xargs -0 sha256sum)" = "$state" ] || fail "$what: the site changed"
}
new_site refused
refuse "an encrypted key" "encrypted" refused lists/plist.txt "$fixtures/keys/a-encrypted.pem" --list-version 1
refuse "a P-384 key" "another curve" refused lists/plist.txt "$fixtures/keys/p384.pem" --list-version 1
refuse "an RSA key" "not an EC key" refused lists/plist.txt "$fixtures/keys/rsa.pem" --list-version 1
refuse "a key without its public point" "no public point" refused lists/plist.txt "$fixtures/keys/a-no-public.pem" \
  --list-version 1
refuse "a public key" "no EC PRIVATE KEY" refused lists/plist.txt "$fixtures/keys/a.pub.pem" --list-version 1
refuse "a list with flags read as version 0" "needs --list-version 1" refused lists/plist.txt "$fixtures/keys/a.pem"
printf '1 ../outside.txt\n' > refused/lists/climb.txt
refuse "a name leaving the folder" "leaves the web folder" refused lists/climb.txt "$fixtures/keys/a.pem"
printf '1 data/missing.txt\n' > refused/lists/missing.txt
refuse "a missing file" "is not a file of" refused lists/missing.txt "$fixtures/keys/a.pem"
refuse "a missing list" "cannot be read" refused lists/none.txt "$fixtures/keys/a.pem"
refuse "a list name leaving the folder" "not a name below" refused ../plist.txt "$fixtures/keys/a.pem"
output=$(run_tool sign refused lists/plist.txt "$fixtures/keys/a.pem" --list-version 2)
[ $? = 2 ] || fail "--list-version 2 is not a usage error: $output"

if [ $failures = 0 ]; then
  echo "sign_tool_test: all checks passed"
  exit 0
fi
echo "sign_tool_test: $failures failed"
exit 1
