; A running MIRA Firmware Updater keeps its program file: before the installer replaces it or
; the uninstaller removes it, the user is asked to close the window (Retry, or Cancel to stop).
; Silent (/S): it waits up to 30 s for the window to close, then stops with an error.
;   !insertmacro MIRA_CLOSE_RUNNING   at the start of a section
!macro MIRA_CLOSE_RUNNING
    StrCpy $R1 0
    mira_close_check:
        FindWindow $R0 "MiraUpdaterDialog"
        StrCmp $R0 0 mira_close_done
        IfSilent 0 mira_close_ask
        IntOp $R1 $R1 + 1
        IntCmp $R1 60 mira_close_give_up mira_close_wait mira_close_give_up
    mira_close_wait:
        Sleep 500
        Goto mira_close_check
    mira_close_ask:
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "MIRA Firmware Updater is running. Close its window (not during an update), then press Retry." \
            IDRETRY mira_close_check
    mira_close_give_up:
        SetErrorLevel 2
        Abort "MIRA Firmware Updater is still running: close it, then start this again."
    mira_close_done:
!macroend
