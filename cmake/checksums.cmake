# Writes DIR/SHA256SUMS.txt for the package files NAMES (separated by
# commas) in DIR, in sha256sum's format: "<hash>  <name>".
string(REPLACE "," ";" names "${NAMES}")
set(text "")
foreach(name IN LISTS names)
  file(SHA256 ${DIR}/${name} hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE ${DIR}/SHA256SUMS.txt "${text}")
