; The installer of mira-updater.exe, built by makensis from the staged folder
; (cmake/windows_dist.cmake defines STAGE, FILES, OUTFILE, ICON, VERSION and VERSION4). It
; installs the program, its pictures (meta\) and the demo catalogue (demo\) under Program Files,
; a Start-menu shortcut and an uninstaller. The uninstaller removes exactly the files it
; installed, and folders only when they are empty; the working folder
; (%LOCALAPPDATA%\mira-updater: log.htm, downloads) is the user's and stays.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
!include "${FILES}"
!include "${__FILEDIR__}/close_running.nsh"
!ifdef SIGN_UNINSTALLER
!uninstfinalize '${SIGN_UNINSTALLER}'
!endif

!define PRODUCT "MIRA Firmware Updater"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\mira-updater"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Ostrevan"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Ostrevan"

Page directory
Page custom ServerPage ServerPageLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    !insertmacro MIRA_CLOSE_RUNNING
    SetShellVarContext all
    !insertmacro MIRA_INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\mira-updater.exe" "" \
        "$INSTDIR\mira-updater.exe" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ostrevan"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mira-updater.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    !insertmacro MIRA_CLOSE_RUNNING
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    !insertmacro MIRA_UNINSTALL_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The firmware server. An optional page (pre-filled with the build's default server, or with
; /SERVER=) and, in a silent install, /SERVER=ADDRESS: an address given is checked by the
; updater's own rule (its console program, run from the installer's temporary folder, says why
; one is refused) and written as the line "server=ADDRESS", in UTF-8, to mira-updater.ini beside
; the program, where the updater reads it at start; left empty, the server stays unset there (the
; updater's own default, or what is chosen in its window) and an existing file is left as it is.
; A refused address keeps the page until it is corrected; in a silent install it ends the install
; before anything is written, with the reason on the standard error of the console that started
; it and exit code 2. The uninstaller removes the file.
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"
!ifndef DEFAULT_SERVER
    !define DEFAULT_SERVER ""
!endif

Var ServerAddress
Var ServerReady
Var ServerField
Var ServerProblem

; $ServerAddress from /SERVER=, else the build's default; once, before the page or the section.
; The value is the whole of it, slashes included: up to the next space, or within quotes
; (/SERVER="file:///C:/My firmware" or "/SERVER=file:///C:/My firmware").
Function ServerInit
    ${If} $ServerReady != 1
        Push $0
        Push $1
        Push $2
        Push $3
        Push $4
        Push $5
        StrCpy $ServerAddress "${DEFAULT_SERVER}"
        ${GetParameters} $0
        StrLen $3 $0
        StrCpy $1 0
        ${Do}
            ${IfThen} $1 >= $3 ${|} ${ExitDo} ${|}
            StrCpy $2 $0 8 $1
            StrCpy $4 ""
            ${If} $1 > 0
                IntOp $5 $1 - 1
                StrCpy $4 $0 1 $5
            ${EndIf}
            ; The option where an argument starts: at the start, after a space or a quote.
            ${If} $4 != ""
            ${AndIf} $4 != " "
            ${AndIf} $4 != '"'
                StrCpy $2 ""
            ${EndIf}
            ${If} $2 == "/SERVER="
                ; The end: a quote when the option or its value is quoted, else a space.
                IntOp $1 $1 + 8
                StrCpy $5 " "
                ${If} $4 == '"'
                    StrCpy $5 '"'
                ${Else}
                    StrCpy $2 $0 1 $1
                    ${If} $2 == '"'
                        StrCpy $5 '"'
                        IntOp $1 $1 + 1
                    ${EndIf}
                ${EndIf}
                StrCpy $ServerAddress ""
                ${Do}
                    ${IfThen} $1 >= $3 ${|} ${ExitDo} ${|}
                    StrCpy $2 $0 1 $1
                    ${IfThen} $2 == $5 ${|} ${ExitDo} ${|}
                    StrCpy $ServerAddress "$ServerAddress$2"
                    IntOp $1 $1 + 1
                ${Loop}
                ${ExitDo}
            ${EndIf}
            IntOp $1 $1 + 1
        ${Loop}
        StrCpy $ServerReady 1
        Pop $5
        Pop $4
        Pop $3
        Pop $2
        Pop $1
        Pop $0
    ${EndIf}
FunctionEnd

; Spaces and tabs around a pasted address are not part of it.
Function ServerTrim
    Push $0
    ${Do}
        StrCpy $0 $ServerAddress 1
        ${If} $0 == " "
        ${OrIf} $0 == "$\t"
            StrCpy $ServerAddress $ServerAddress "" 1
        ${Else}
            ${ExitDo}
        ${EndIf}
    ${Loop}
    ${Do}
        StrCpy $0 $ServerAddress 1 -1
        ${If} $0 == " "
        ${OrIf} $0 == "$\t"
            StrCpy $ServerAddress $ServerAddress -1
        ${Else}
            ${ExitDo}
        ${EndIf}
    ${Loop}
    Pop $0
FunctionEnd

; $ServerProblem: empty when $ServerAddress is empty or one the updater takes, else why not, in
; the updater's own words (its console program answers --server ADDRESS --version).
Function ServerCheck
    Push $0
    Push $1
    Push $R0
    StrCpy $ServerProblem ""
    ${If} $ServerAddress != ""
        ; A quote would end the argument early: the address checked would not be the one written.
        StrCpy $0 0
        ${Do}
            StrCpy $1 $ServerAddress 1 $0
            ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
            ${If} $1 == '"'
                StrCpy $ServerProblem 'The firmware server "$ServerAddress" holds a quote ("): \
                    it is not a server address.'
                ${ExitDo}
            ${EndIf}
            IntOp $0 $0 + 1
        ${Loop}
    ${EndIf}
    ${If} $ServerAddress != ""
    ${AndIf} $ServerProblem == ""
        InitPluginsDir
        SetOutPath "$PLUGINSDIR"
        File "/oname=$PLUGINSDIR\mira-updater.exe" "${STAGE}/mira-updater-cli.exe"
        nsExec::ExecToStack '"$PLUGINSDIR\mira-updater.exe" --server "$ServerAddress" --version'
        Pop $0
        Pop $1
        ${If} $0 != 0
            ; Its line without the program's name and the line end.
            ${If} $1 == ""
                StrCpy $1 "mira-updater: --server $ServerAddress: the updater could not check \
                    it ($0)."
            ${EndIf}
            ; Its first line only (the next one points to --help).
            StrCpy $R0 0
            ${Do}
                StrCpy $0 $1 1 $R0
                ${If} $0 == "$\n"
                ${OrIf} $0 == "$\r"
                ${OrIf} $0 == ""
                    ${ExitDo}
                ${EndIf}
                IntOp $R0 $R0 + 1
            ${Loop}
            StrCpy $1 $1 $R0
            StrCpy $0 $1 14
            ${If} $0 == "mira-updater: "
                StrCpy $1 $1 "" 14
            ${EndIf}
            StrCpy $ServerProblem "The firmware server is refused: $1"
        ${EndIf}
    ${EndIf}
    Pop $R0
    Pop $1
    Pop $0
FunctionEnd

; Writes $R9 to the file handle $R8 as UTF-8; the error flag when not all of it was written.
Function WriteUtf8
    Push $0
    Push $1
    Push $2
    ClearErrors
    System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R9, i -1, p 0, i 0, p 0, p 0) i .r0'
    ${If} $0 <= 0
        SetErrors
    ${Else}
        System::Alloc $0
        Pop $1
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R9, i -1, p r1, i r0, p 0, p 0) i .r0'
        IntOp $0 $0 - 1
        StrCpy $2 0
        System::Call 'kernel32::WriteFile(p R8, p r1, i r0, *i .r2, p 0) i .r1'
        System::Free $1
        ${If} $2 != $0
            SetErrors
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; A silent install with a server it cannot use ends here, before anything is written: the reason
; goes to the standard error of the console that started it, and the exit code is 2.
Function .onInit
    ${If} ${Silent}
        Call ServerInit
        Call ServerTrim
        Call ServerCheck
        ${If} $ServerProblem != ""
            System::Call 'kernel32::AttachConsole(i -1) i .r0'
            System::Call 'kernel32::GetStdHandle(i -12) p .R8'
            ; INVALID_HANDLE_VALUE, however the plugin writes it.
            ${If} $R8 != 0
            ${AndIf} $R8 != -1
            ${AndIf} $R8 != 18446744073709551615
                StrCpy $R9 "mira-updater-setup: $ServerProblem Nothing was installed.$\r$\n"
                Call WriteUtf8
            ${EndIf}
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Function ServerPage
    Call ServerInit
    nsDialogs::Create 1018
    Pop $0
    ${If} $0 == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 48u "The firmware server is where the updater fetches the adapter's firmware; \
        its address comes from the adapter's maker: host, host:port, ftp://host[:port]/folder or \
        file:///folder.$\r$\n$\r$\nThis is optional: left empty, the updater keeps its own \
        setting, and the server can also be set later in the updater's window."
    Pop $0
    ; The label names the field for screen readers, and Alt+F reaches it.
    ${NSD_CreateLabel} 0 56u 100% 10u "&Firmware server (optional):"
    Pop $0
    ${NSD_CreateText} 0 68u 100% 12u "$ServerAddress"
    Pop $ServerField
    ${NSD_SetFocus} $ServerField
    nsDialogs::Show
FunctionEnd

; A refused address keeps the page, with the reason, until it is corrected or emptied.
Function ServerPageLeave
    ${NSD_GetText} $ServerField $ServerAddress
    Call ServerTrim
    Call ServerCheck
    ${If} $ServerProblem != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$ServerProblem$\r$\n$\r$\nCorrect the address, or \
            leave the field empty to set the server later in the updater's window."
        ${NSD_SetFocus} $ServerField
        Abort
    ${EndIf}
FunctionEnd

Section "-Firmware server"
    Call ServerInit
    Call ServerTrim
    ${If} $ServerAddress != ""
        ; Written aside, then put in place: the file is whole or as it was.
        Delete "$INSTDIR\mira-updater.ini.new"
        ClearErrors
        FileOpen $R8 "$INSTDIR\mira-updater.ini.new" w
        ${IfNot} ${Errors}
            StrCpy $R9 "server=$ServerAddress$\r$\n"
            Call WriteUtf8
            FileClose $R8
        ${EndIf}
        ${IfNot} ${Errors}
            ; MOVEFILE_REPLACE_EXISTING: the old file is replaced in one step.
            System::Call 'kernel32::MoveFileExW(w "$INSTDIR\mira-updater.ini.new", \
                w "$INSTDIR\mira-updater.ini", i 1) i .r0'
            ${If} $0 == 0
                SetErrors
            ${EndIf}
        ${EndIf}
        ${If} ${Errors}
            Delete "$INSTDIR\mira-updater.ini.new"
            SetErrorLevel 2
            MessageBox MB_OK|MB_ICONEXCLAMATION "Could not write $INSTDIR\mira-updater.ini: \
                the firmware server $ServerAddress was not saved. Set it in the updater's \
                window instead." /SD IDOK
        ${Else}
            DetailPrint "Firmware server: $ServerAddress ($INSTDIR\mira-updater.ini)"
        ${EndIf}
    ${EndIf}
SectionEnd

; Runs after the section "Uninstall": the folder goes too once the file was its last one.
Section "-un.Firmware server"
    Delete "$INSTDIR\mira-updater.ini"
    RMDir "$INSTDIR"
SectionEnd
