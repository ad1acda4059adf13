# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: a throw-away CA and one server certificate it signed, for
# localhost, 127.0.0.1 and ::1, which every server of the environment presents.

start_tls() {
  mkdir -p "$T/tls"
  (
    cd "$T/tls"
    umask 077
    ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"  # EC keys: instant; RSA takes a while
    openssl req -x509 -new -nodes $ec -keyout ca.key -out ca.pem -days 2 -subj "/CN=Corvantis Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -addext "subjectKeyIdentifier=hash" 2>/dev/null
    openssl req -new -nodes $ec -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
      "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" \
      "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
      -days 2 -extfile server.ext -out server.pem 2>/dev/null
    cat server.pem ca.pem >server-chain.pem
    cat server.key server-chain.pem >key+chain.pem  # Courier wants key and chain in one file
    # Courier's TLS takes finite-field Diffie-Hellman parameters: the RFC 7919 group, no search
    openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem 2>/dev/null
    chmod 644 ca.pem server.pem server-chain.pem dh.pem
    rm -f server.csr server.ext
  )
  export TEST_CA_FILE=$T/tls/ca.pem
}
