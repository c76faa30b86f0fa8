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
function(write_statement name issued valid more)
    file(WRITE "${OUT}/${name}" "MIRA catalogue statement 1
index ${index_size} ${index_sha} ${index_name}
issued ${issued}
valid-until ${valid}
${more}firmware ${firmware_size} ${firmware_sha} ${firmware_name}
")
endfunction()
write_statement(${index_name}.meta 2026-01-01T00:00:00Z 2099-12-31T23:59:59Z "")
# The statements a server, a mirror or a thief might offer instead: an expired one, one whose
# lowest version is above the index's, and a newer one that no longer trusts key b (written once
# b's fingerprint is known, below).
write_statement(${index_name}.meta-expired 2025-01-01T00:00:00Z 2025-02-01T00:00:00Z "")
write_statement(${index_name}.meta-lowest 2026-01-01T00:00:00Z 2099-12-31T23:59:59Z
    "lowest v2.40\n")
# The firmware with two data bytes of its first data record swapped: its 16-bit sum holds.
file(READ "${FIRMWARE}" hex)
string(FIND "${hex}" "\n" newline)
math(EXPR at "${newline} + 10")
math(EXPR at2 "${at} + 2")
math(EXPR at4 "${at} + 4")
string(SUBSTRING "${hex}" 0 ${at} head)
string(SUBSTRING "${hex}" ${at} 2 first)
string(SUBSTRING "${hex}" ${at2} 2 second)
string(SUBSTRING "${hex}" ${at4} -1 tail)
file(WRITE "${OUT}/${firmware_name}-swapped" "${head}${second}${first}${tail}")
foreach(key a b)
    execute_process(COMMAND "${OPENSSL}" ecparam -name prime256v1 -genkey -noout
                        -out "${OUT}/key-${key}.pem" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${OPENSSL}" ec -in "${OUT}/key-${key}.pem" -pubout
                        -out "${OUT}/key-${key}.pub.pem" ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    foreach(file "${INDEX}" "${FIRMWARE}" "${OUT}/${index_name}.meta"
            "${OUT}/${index_name}.meta-expired" "${OUT}/${index_name}.meta-lowest"
            "${OUT}/${firmware_name}-swapped")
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
file(READ "${OUT}/key-b.fp" fingerprint_b)
write_statement(${index_name}.meta-newer 2026-06-01T00:00:00Z 2099-12-31T23:59:59Z
    "revoked ${fingerprint_b}\n")
execute_process(COMMAND "${OPENSSL}" dgst -sha256 -sign "${OUT}/key-a.pem"
                    -out "${OUT}/${index_name}.meta-newer.a.sig" "${OUT}/${index_name}.meta-newer"
                    COMMAND_ERROR_IS_FATAL ANY)
