# The Windows installer and portable zip from the built program (cmake -P, run by the
# mira_win_dist target): stages mira-updater.exe, its console twin mira-updater-cli.exe, meta\ and
# demo\ in OUT/mira-updater, lists the staged files for the installer (install one by one,
# uninstall exactly those), runs makensis, and zips the staged folder.
#   -DEXE= -DCLI= -DICON= -DMETA= -DDEMO= -DNSI= -DOUT= -DVERSION= -DMAKENSIS= -DZIP= -DSTRIP=
#   [-DSERVER=: the build's default firmware server, which the installer's page offers]
# With -DSIGN_TOOL= (osslsigncode) -DSIGN_CERT= -DSIGN_KEY= (PEM files) and optionally
# -DSIGN_TIMESTAMP= (a timestamp server's URL), the programs, the uninstaller and the installer
# are signed (Authenticode, SHA-256).
foreach(var EXE CLI ICON META DEMO NSI OUT VERSION MAKENSIS ZIP STRIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "windows_dist.cmake: ${var} is not set")
    endif()
endforeach()

# The signing command with the file last (osslsigncode writes a new file beside it).
set(sign_args)
if(SIGN_CERT)
    set(sign_args ${SIGN_TOOL} sign -certs ${SIGN_CERT} -key ${SIGN_KEY} -h sha256
        -n "MIRA Firmware Updater")
    if(SIGN_TIMESTAMP)
        list(APPEND sign_args -t ${SIGN_TIMESTAMP})
    endif()
endif()
function(sign file)
    if(NOT sign_args)
        return()
    endif()
    file(REMOVE ${file}.signed)
    execute_process(COMMAND ${sign_args} -in ${file} -out ${file}.signed RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "signing ${file} failed (${status})")
    endif()
    file(RENAME ${file}.signed ${file})
endfunction()

set(stage ${OUT}/mira-updater)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/meta ${stage}/demo)
# The shipped programs without their symbols (the build's own copies keep them).
foreach(program ${EXE} ${CLI})
    file(COPY ${program} DESTINATION ${stage})
    get_filename_component(exe_name ${program} NAME)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/${exe_name} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${STRIP} failed (${status})")
    endif()
    sign(${stage}/${exe_name})
endforeach()
file(GLOB pictures ${META}/*.png)
if(NOT pictures)
    message(FATAL_ERROR "windows_dist.cmake: no pictures in ${META}; build mira_art first")
endif()
file(COPY ${pictures} DESTINATION ${stage}/meta)
file(COPY ${DEMO}/ DESTINATION ${stage}/demo)

# The installer's file list: folders are made before their files, and removed (when empty) after
# them, deepest first.
file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(install "!macro MIRA_INSTALL_FILES\n")
set(uninstall "!macro MIRA_UNINSTALL_FILES\n")
set(dirs)
set(last "none")
foreach(f ${files})
    get_filename_component(dir ${f} DIRECTORY)
    string(REPLACE "/" "\\" windir "${dir}")
    string(REPLACE "/" "\\" winfile "${f}")
    if(NOT dir STREQUAL last)
        if(dir)
            string(APPEND install "    SetOutPath \"$INSTDIR\\${windir}\"\n")
            list(APPEND dirs ${dir})
        else()
            string(APPEND install "    SetOutPath \"$INSTDIR\"\n")
        endif()
        set(last "${dir}")
    endif()
    string(APPEND install "    File \"${stage}/${f}\"\n")
    string(APPEND uninstall "    Delete \"$INSTDIR\\${winfile}\"\n")
endforeach()
list(REMOVE_DUPLICATES dirs)
# A folder sorts before its subfolders: descending order is deepest first.
list(SORT dirs ORDER DESCENDING)
foreach(dir ${dirs})
    string(REPLACE "/" "\\" windir "${dir}")
    string(APPEND uninstall "    RMDir \"$INSTDIR\\${windir}\"\n")
endforeach()
string(APPEND install "!macroend\n")
string(APPEND uninstall "!macroend\n")
file(WRITE ${OUT}/files.nsh "${install}${uninstall}")

string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" version3 "${VERSION}")
set(setup ${OUT}/mira-updater-setup.exe)
file(REMOVE ${setup})
# makensis signs the uninstaller it writes into the installer with this command (%1: its file).
set(uninstall_sign)
if(sign_args)
    list(JOIN sign_args "\" \"" quoted)
    set(uninstall_sign "-DSIGN_UNINSTALLER=\"${quoted}\" -in \"%1\" -out \"%1.signed\" && mv \"%1.signed\" \"%1\"")
endif()
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD -DSTAGE=${stage} -DFILES=${OUT}/files.nsh
                    -DOUTFILE=${setup} -DICON=${ICON} -DVERSION=${VERSION}
                     -DVERSION4=${version3}.0 "-DDEFAULT_SERVER=${SERVER}" ${uninstall_sign} ${NSI}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed (${status})")
endif()
sign(${setup})

set(zip ${OUT}/mira-updater-${VERSION}-windows.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${ZIP} -q -r -X ${zip} mira-updater WORKING_DIRECTORY ${OUT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zip failed (${status})")
endif()
foreach(f ${setup} ${zip})
    file(SIZE ${f} size)
    math(EXPR kib "(${size} + 1023) / 1024")
    message(STATUS "${f}: ${kib} KiB")
endforeach()
