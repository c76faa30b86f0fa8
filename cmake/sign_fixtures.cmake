# Run as a script (cmake -P) at build time: two maker's keys made with the openssl command line,
# and the demo catalogue's index and firmware signed by each, as a maker signs them. The tests on
# both systems read them (a Windows test under Wine cannot start the host's openssl).
#   -DOPENSSL=/usr/bin/openssl -DINDEX=upg.txt -DFIRMWARE=mira_v231.hex -DOUT=folder
file(MAKE_DIRECTORY "${OUT}")
# The statement beside the index, written here independently of the maker's tool: the updater
# must read the layout, not a shared mistake.
get_filename_component(index_name "${INDEX}" NAME)
get_filename_component(firmware_name "${FIRMWARE}" NAME)
file(SIZE "${INDEX}" index_size)
file(SHA256 "${INDEX}" index_sha)
file(SIZE "${FIRMWARE}" firmware_size)
file(SHA256 "${FIRMWARE}" firmware_sha)
file(WRITE "${OUT}/${index_name}.meta" "MIRA catalogue statement 1
index ${index_size} ${index_sha} ${index_name}
issued 2026-01-01T00:00:00Z
valid-until 2099-12-31T23:59:59Z
firmware ${firmware_size} ${firmware_sha} ${firmware_name}
")
foreach(key a b)
    execute_process(COMMAND "${OPENSSL}" ecparam -name prime256v1 -genkey -noout
                        -out "${OUT}/key-${key}.pem" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${OPENSSL}" ec -in "${OUT}/key-${key}.pem" -pubout
                        -out "${OUT}/key-${key}.pub.pem" ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    foreach(file "${INDEX}" "${FIRMWARE}" "${OUT}/${index_name}.meta")
        get_filename_component(name "${file}" NAME)
        execute_process(COMMAND "${OPENSSL}" dgst -sha256 -sign "${OUT}/key-${key}.pem"
                            -out "${OUT}/${name}.${key}.sig" "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endforeach()
# Each key's fingerprint as the updater shows it: SHA-256 of the DER SubjectPublicKeyInfo.
foreach(key a b)
    execute_process(COMMAND "${OPENSSL}" pkey -pubin -in "${OUT}/key-${key}.pub.pem" -outform DER
                        -out "${OUT}/key-${key}.der" COMMAND_ERROR_IS_FATAL ANY)
    file(SHA256 "${OUT}/key-${key}.der" fingerprint)
    file(WRITE "${OUT}/key-${key}.fp" "${fingerprint}")
endforeach()
