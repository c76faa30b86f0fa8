# The maker's keys and signatures of the demo catalogue, made by the host's openssl into
# MIRA_SIGNING_DIR: the tests and the signed-fetch benchmark read them, in whichever build makes
# either. Defines the target mira_signing_fixtures once, for whoever includes this first; without
# an openssl command there is no such target.
set(MIRA_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
find_program(MIRA_OPENSSL openssl)
if(MIRA_OPENSSL AND NOT TARGET mira_signing_fixtures)
    add_custom_command(
        OUTPUT ${MIRA_SIGNING_DIR}/upg.txt.b.sig
        COMMAND ${CMAKE_COMMAND} -DOPENSSL=${MIRA_OPENSSL} -DOUT=${MIRA_SIGNING_DIR}
            -DINDEX=${CMAKE_SOURCE_DIR}/res/demo/quarnhex/upg.txt
            -DFIRMWARE=${CMAKE_SOURCE_DIR}/res/demo/mira_v231.hex
            -P ${CMAKE_SOURCE_DIR}/cmake/sign_fixtures.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/cmake/sign_fixtures.cmake
            ${CMAKE_SOURCE_DIR}/res/demo/quarnhex/upg.txt ${CMAKE_SOURCE_DIR}/res/demo/mira_v231.hex
        COMMENT "Signing the demo catalogue with two test keys")
    add_custom_target(mira_signing_fixtures DEPENDS ${MIRA_SIGNING_DIR}/upg.txt.b.sig)
endif()
