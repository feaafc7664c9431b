; Special folders by names this ANSI installer can use. NSIS's own
; $LOCALAPPDATA, $SMPROGRAMS and $DESKTOP come from the 8-bit query, which
; writes "?" for every character the code page lacks: for an account such
; as "张 三" or "Ελένη" on code page 1252 they name folders that do not exist.
; These ask in UTF-16 and keep the name only when the code page holds all of
; it, else take the folder's 8.3 short name (plain ASCII).

; The folder with the CSIDL number $R0 of the account the installer runs
; as, in $R0; empty when it has no such name. Changes $R1 to $R5.
!macro ZelOwnFolderFunction PREFIX
Function ${PREFIX}ZelOwnFolder
    StrCpy $R1 $R0
    StrCpy $R0 ""
    ; MAX_PATH wide characters.
    System::Alloc 520
    Pop $R5
    StrCmp $R5 0 done
    System::Call "shell32::SHGetFolderPathW(p 0, i $R1, p 0, i 0, p $R5) i .R3"
    StrCmp $R3 0 0 free
    Call ${PREFIX}ZelAnsiName
    StrCmp $R0 "" 0 free
    System::Call "kernel32::GetShortPathNameW(p $R5, p $R5, i 260) i .R3"
    IntCmp $R3 0 free
    IntCmp $R3 260 free 0 free
    Call ${PREFIX}ZelAnsiName
free:
    System::Free $R5
done:
FunctionEnd

; The UTF-16 path at the address $R5 in the code page, in $R0, when nothing
; of it is lost and the folder is there; else empty. Changes $R1 to $R4.
Function ${PREFIX}ZelAnsiName
    ; WC_NO_BEST_FIT_CHARS: a character the code page lacks becomes "?",
    ; never a look-alike that names another folder. UTF-8 as the code page
    ; loses nothing and takes no such flag.
    System::Call "kernel32::GetACP() i .R3"
    StrCpy $R4 0x400
    StrCmp $R3 65001 0 +2
        StrCpy $R4 0
    System::Call "kernel32::WideCharToMultiByte(i 0, i $R4, p $R5, i -1, t .R0, i ${NSIS_MAX_STRLEN}, p 0, p 0) i .R3"
    StrCmp $R3 0 0 +3
        StrCpy $R0 ""
        Return
    Call ${PREFIX}ZelUsableFolder
    StrCmp $R1 1 +2
        StrCpy $R0 ""
FunctionEnd

; The folder with the CSIDL number $R0 of the desktop's user (the plug-in),
; else of this account, in $R0; empty when neither has a usable name.
; Changes $R1 to $R6.
Function ${PREFIX}ZelShellFolder
    StrCpy $R6 $R0
    shellpath::GetFolderPath $R6
    Pop $R0
    Call ${PREFIX}ZelUsableFolder
    StrCmp $R1 1 done
    StrCpy $R0 $R6
    Call ${PREFIX}ZelOwnFolder
done:
FunctionEnd
!macroend
!insertmacro ZelOwnFolderFunction ""
!insertmacro ZelOwnFolderFunction "un."

; CSIDL numbers of the folders the installer uses.
!define ZEL_CSIDL_PROGRAMS 2
!define ZEL_CSIDL_DESKTOP 16
!define ZEL_CSIDL_LOCAL_APPDATA 28

; The shortcuts to the launcher, and the uninstaller's in the Start menu;
; a folder that has no usable name is left without them.
!macro ZelCreateShortcuts
    StrCpy $R0 ${ZEL_CSIDL_PROGRAMS}
    Call ZelShellFolder
    StrCmp $R0 "" zel_no_menu
    CreateDirectory "$R0\${PRODUCT_NAME}"
    CreateShortCut "$R0\${PRODUCT_NAME}\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0
    CreateShortCut "$R0\${PRODUCT_NAME}\Uninstall ${PRODUCT_NAME}.lnk" "$INSTDIR\uninstall.exe"
zel_no_menu:
    StrCpy $R0 ${ZEL_CSIDL_DESKTOP}
    Call ZelShellFolder
    StrCmp $R0 "" zel_no_desktop
    CreateShortCut "$R0\${PRODUCT_NAME}.lnk" "$INSTDIR\launcher.exe" "" "$INSTDIR\launcher.exe" 0
zel_no_desktop:
!macroend

!macro ZelRemoveShortcuts
    StrCpy $R0 ${ZEL_CSIDL_DESKTOP}
    Call un.ZelShellFolder
    StrCmp $R0 "" zel_no_desktop
    Delete "$R0\${PRODUCT_NAME}.lnk"
zel_no_desktop:
    StrCpy $R0 ${ZEL_CSIDL_PROGRAMS}
    Call un.ZelShellFolder
    StrCmp $R0 "" zel_no_menu
    Delete "$R0\${PRODUCT_NAME}\${PRODUCT_NAME}.lnk"
    Delete "$R0\${PRODUCT_NAME}\Uninstall ${PRODUCT_NAME}.lnk"
    RMDir "$R0\${PRODUCT_NAME}"
zel_no_menu:
!macroend
