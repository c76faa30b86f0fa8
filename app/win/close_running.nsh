; A running MIRA Firmware Updater keeps its program file: before the installer replaces it or
; the uninstaller removes it, the user is asked to close it (Retry, or Cancel to stop). Running
; means its window is open, or either program file is in use: the window program starting or
; ending, or the console program (mira-updater-cli.exe) running in a console, which has no window
; to find. Windows lets nobody open a running program's file for writing.
; Silent (/S): it waits up to 30 s for it to end, then stops with an error (exit code 2).
; Cancel ends the installer or the uninstaller at once, its window closed: nothing says it was
; completed.
;   !insertmacro MIRA_CLOSE_RUNNING   at the start of a section
!macro MIRA_PROGRAM_IN_USE FILE
    IfFileExists "${FILE}" 0 +5
    ClearErrors
    FileOpen $R0 "${FILE}" a
    IfErrors mira_close_running
    FileClose $R0
!macroend

!macro MIRA_CLOSE_RUNNING
    StrCpy $R1 0
    mira_close_check:
        FindWindow $R0 "MiraUpdaterDialog"
        StrCmp $R0 0 0 mira_close_running
        !insertmacro MIRA_PROGRAM_IN_USE "$INSTDIR\mira-updater-cli.exe"
        !insertmacro MIRA_PROGRAM_IN_USE "$INSTDIR\mira-updater.exe"
        Goto mira_close_done
    mira_close_running:
        IfSilent 0 mira_close_ask
        IntOp $R1 $R1 + 1
        IntCmp $R1 60 mira_close_give_up mira_close_wait mira_close_give_up
    mira_close_wait:
        Sleep 500
        Goto mira_close_check
    mira_close_ask:
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "MIRA Firmware Updater is running: its window, or mira-updater-cli.exe in a console. \
            Close it (not during an update), then press Retry." \
            IDRETRY mira_close_check
        Quit
    mira_close_give_up:
        SetErrorLevel 2
        Abort "MIRA Firmware Updater is still running: close it, then start this again."
    mira_close_done:
!macroend
