# Writes DIR/SHA256SUMS.txt for the package files in DIR, in sha256sum's
# format: "<hash>  <name>".
set(text "")
foreach(name drovel.p GUIDE.txt LICENSE.txt)
  file(SHA256 ${DIR}/${name} hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE ${DIR}/SHA256SUMS.txt "${text}")
