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
; /SERVER=) and, in a silent install, /SERVER=ADDRESS: an address given is written as the line
; "server=ADDRESS" to mira-updater.ini beside the program, where the updater reads it at start;
; left empty, the server stays unset there (the updater's own default, or what is chosen in its
; window) and an existing file is left as it is. The uninstaller removes the file.
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"
!ifndef DEFAULT_SERVER
    !define DEFAULT_SERVER ""
!endif

Var ServerAddress
Var ServerReady
Var ServerField

; $ServerAddress from /SERVER=, else the build's default; once, before the page or the section.
Function ServerInit
    ${If} $ServerReady != 1
        Push $0
        Push $1
        StrCpy $ServerAddress "${DEFAULT_SERVER}"
        ${GetParameters} $0
        ClearErrors
        ${GetOptions} $0 "/SERVER=" $1
        ${IfNot} ${Errors}
            StrCpy $ServerAddress $1
        ${EndIf}
        StrCpy $ServerReady 1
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

Function ServerPage
    Call ServerInit
    nsDialogs::Create 1018
    Pop $0
    ${If} $0 == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 40u "The firmware server is where the updater fetches the adapter's firmware: \
        host, host:port or file:///folder.$\r$\n$\r$\nThis is optional: left empty, the updater \
        keeps its own setting, and the server can also be set later in the updater's window."
    Pop $0
    ; The label names the field for screen readers, and Alt+F reaches it.
    ${NSD_CreateLabel} 0 48u 100% 10u "&Firmware server (optional):"
    Pop $0
    ${NSD_CreateText} 0 60u 100% 12u "$ServerAddress"
    Pop $ServerField
    ${NSD_SetFocus} $ServerField
    nsDialogs::Show
FunctionEnd

Function ServerPageLeave
    ${NSD_GetText} $ServerField $ServerAddress
FunctionEnd

Section "-Firmware server"
    Call ServerInit
    Call ServerTrim
    ${If} $ServerAddress != ""
        ClearErrors
        FileOpen $0 "$INSTDIR\mira-updater.ini" w
        ${If} ${Errors}
            SetErrorLevel 2
            MessageBox MB_OK|MB_ICONEXCLAMATION "Could not write $INSTDIR\mira-updater.ini: \
                the firmware server $ServerAddress was not saved. Set it in the updater's \
                window instead." /SD IDOK
        ${Else}
            FileWrite $0 "server=$ServerAddress$\r$\n"
            FileClose $0
            DetailPrint "Firmware server: $ServerAddress ($INSTDIR\mira-updater.ini)"
        ${EndIf}
    ${EndIf}
SectionEnd

; Runs after the section "Uninstall": the folder goes too once the file was its last one.
Section "-un.Firmware server"
    Delete "$INSTDIR\mira-updater.ini"
    RMDir "$INSTDIR"
SectionEnd
